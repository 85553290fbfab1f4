#pragma once
// The brush actor around a T3D polygon list, the form a level editor's clipboard takes: a map with
// one additive brush whose model holds the polygons. CR LF line ends, as the polygon list's.

#include <optional>
#include <string>

constexpr char kDefaultBrushName[] = "Terrain";

// Letters, digits and underscores, not starting with a digit, at most 64 characters: a name the
// level editor takes for an actor and a model as it stands.
bool BrushNameAllowed(const std::string& name);

// The text before the polygon list: "Begin Map", the actor with its CSG and scale properties, and
// "Begin Brush Name=..." for its model.
std::string BrushActorOpening(const std::string& name);

// The actor's place in the level, in the level's units.
struct BrushLocation {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
// The same with the actor at location: a "Location=(X=..,Y=..,Z=..)" line after its scales, each
// number with six decimals as a level editor writes it (in no locale).
std::string PlacedBrushActorOpening(const std::string& name, const BrushLocation& location);
// The text after it: "End Brush", the actor's reference to its model, "End Actor", "End Map".
std::string BrushActorClosing(const std::string& name);

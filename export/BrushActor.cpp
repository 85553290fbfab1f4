#include "export/BrushActor.h"

#include <charconv>
#include <utility>

bool BrushNameAllowed(const std::string& name) {
  if (name.empty() || name.size() > 64 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::string BrushActorOpening(const std::string& name) {
  // An additive brush (CSG_Add) with unsheared scales; the model carries the actor's name.
  return "Begin Map\r\n"
         "Begin Actor Class=Brush Name=" +
         name +
         "\r\n"
         "    CsgOper=CSG_Add\r\n"
         "    MainScale=(SheerAxis=SHEER_ZX)\r\n"
         "    PostScale=(SheerAxis=SHEER_ZX)\r\n"
         "    Begin Brush Name=" +
         name + "\r\n";
}

std::string PlacedBrushActorOpening(const std::string& name, const BrushLocation& location) {
  std::string line = "    Location=(";
  const std::pair<const char*, double> axes[] = {
      {"X=", location.x}, {",Y=", location.y}, {",Z=", location.z}};
  for (const auto& [label, value] : axes) {
    char text[400];  // the widest fixed double: 309 digits, a sign, a point and six decimals
    line += label;
    line.append(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr);
  }
  line += ")\r\n";
  std::string opening = BrushActorOpening(name);
  const std::string before = "    Begin Brush Name=";
  opening.insert(opening.find(before), line);
  return opening;
}

std::string BrushActorClosing(const std::string& name) {
  // MyLevel is the package of the level being edited, where a pasted model is made.
  return "    End Brush\r\n"
         "    Brush=Model'MyLevel." +
         name +
         "'\r\n"
         "    Name=" +
         name +
         "\r\n"
         "End Actor\r\n"
         "End Map\r\n";
}

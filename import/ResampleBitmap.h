#pragma once
// ResampleBitmap: sets every sample of a grid from one pixel of a picture, palette index times 4.

struct HeightGrid;
class IndexedBitmap;

// Steps of picture width / grid width and picture height / grid height, accumulated in single
// precision (the accumulated position picks the pixel); positions are held inside the picture.
void ResampleBitmap(HeightGrid& grid, const IndexedBitmap& bitmap);

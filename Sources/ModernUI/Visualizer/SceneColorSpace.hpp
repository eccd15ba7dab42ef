// `sceneColorSpace`, the sRGB colour space that scene images, bitmaps and gradients are made in.
// Qt's images are sRGB already, so it is only a tag; it lives with the bitmaps that name it.
#pragma once

#include "ModernUI/Drawing/BitmapContext.hpp"

// How the fuzz targets present the console's screen: the renderer's bytes for the terminal,
// as the terminal host's Present makes them. The one place the targets call the renderer.
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/console/renderer.h"

inline std::string FlushScreen(Renderer& renderer) {
  std::string out;
  RenderModel(renderer, Screen, TakeDamage(Screen), out);
  return out;
}

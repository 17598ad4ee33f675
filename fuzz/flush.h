// How the fuzz targets present the console's screen: the renderer's bytes for the terminal,
// as the terminal host's Present makes them. The one place the targets call the renderer.
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/console/renderer.h"

// Into a buffer the caller keeps from one flush to the next, emptied first.
inline void FlushScreen(Renderer& renderer, std::string& out) {
  out.clear();
  RenderModel(renderer, Screen, TakeDamage(Screen), out);
}

inline std::string FlushScreen(Renderer& renderer) {
  std::string out;
  FlushScreen(renderer, out);
  return out;
}

/*
 * Rasterises ImGui's triangles in software over a dark, opaque background. Draw lists and commands
 * are walked in their given order, because later triangles blend over earlier ones. Each triangle
 * is limited to its command's clip rectangle, and barycentric weights decide which pixels it
 * covers and mix its corner colours and texture coordinates. The font atlas is read from the
 * current ImGui context, so the context that made the draw data must still be current.
 */
#pragma once
// Paints a frame's ImGui draw data into an RGBA picture on the CPU, so that a drawn-frame test can save what a user
// would see. The font atlas is sampled for its texture; any other texture shows as a colour ramp over its quad.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <imgui.h>

#include "base/image.h"

namespace ostrel::test {

// Vertex positions are taken as pixels: DisplayPos and FramebufferScale are not applied, so the
// display should start at the origin with a scale of 1.
inline utils::Image snapshot(const ImDrawData& data) {
  const int width = static_cast<int>(data.DisplaySize.x);
  const int height = static_cast<int>(data.DisplaySize.y);
  utils::Image image(utils::ImgSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)},
                     utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); i += 4) {
    image.data[i] = 24;
    image.data[i + 1] = 26;
    image.data[i + 2] = 30;
    image.data[i + 3] = 255;
  }
  unsigned char* atlas = nullptr;
  int aw = 0;
  int ah = 0;
  // Builds the atlas if that has not happened yet. The pixels belong to the atlas and are not
  // freed here.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
  const ImTextureID font_id = ImGui::GetIO().Fonts->TexID;

  // Expects ImGui's default packing with red in the lowest byte: 0xFF0000FF becomes {1, 0, 0, 1},
  // opaque red.
  auto unpack = [](ImU32 c) {
    return std::array<float, 4>{static_cast<float>(c & 0xFF) / 255.0F, static_cast<float>((c >> 8) & 0xFF) / 255.0F,
                                static_cast<float>((c >> 16) & 0xFF) / 255.0F,
                                static_cast<float>((c >> 24) & 0xFF) / 255.0F};
  };
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList* list = data.CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        continue;
      }
      // The lower edge is cut down and the upper one rounded up, so partly clipped pixels are
      // kept: 10.6 to 20.2 covers columns 10 to 20. Limiting to the picture keeps the later writes
      // inside the buffer.
      const int cx0 = std::max(0, static_cast<int>(cmd.ClipRect.x));
      const int cy0 = std::max(0, static_cast<int>(cmd.ClipRect.y));
      const int cx1 = std::min(width, static_cast<int>(std::ceil(cmd.ClipRect.z)));
      const int cy1 = std::min(height, static_cast<int>(std::ceil(cmd.ClipRect.w)));
      const bool font = cmd.TextureId == font_id;
      for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        // VtxOffset is added to the index value, which lets small indices reach vertices far into
        // a large list.
        const ImDrawVert& a = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset];
        const ImDrawVert& b = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e + 1] + cmd.VtxOffset];
        const ImDrawVert& c = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e + 2] + cmd.VtxOffset];
        // Twice the signed area. The sign is kept because dividing by it makes the weights
        // positive inside for either winding.
        const float area = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (b.pos.y - a.pos.y) * (c.pos.x - a.pos.x);
        if (std::abs(area) < 1e-6F) {
          continue;
        }
        const int x0 = std::max(cx0, static_cast<int>(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))));
        const int x1 = std::min(cx1, static_cast<int>(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))));
        const int y0 = std::max(cy0, static_cast<int>(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))));
        const int y1 = std::min(cy1, static_cast<int>(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))));
        const auto ca = unpack(a.col);
        const auto cb = unpack(b.col);
        const auto cc = unpack(c.col);
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5F;
            const float py = static_cast<float>(y) + 0.5F;
            // With a (0,0), b (10,0), c (0,10) the area value is 100. Pixel (2,3) is sampled at
            // its centre (2.5, 3.5) and gets wa 0.40, wb 0.25 and wc 0.35, so it is inside.
            const float wa = ((b.pos.x - px) * (c.pos.y - py) - (b.pos.y - py) * (c.pos.x - px)) / area;
            const float wb = ((c.pos.x - px) * (a.pos.y - py) - (c.pos.y - py) * (a.pos.x - px)) / area;
            const float wc = 1.0F - wa - wb;
            // The small tolerance keeps rounding from leaving gaps along the edge two triangles
            // share.
            if (wa < -1e-5F || wb < -1e-5F || wc < -1e-5F) {
              continue;
            }
            const float u = wa * a.uv.x + wb * b.uv.x + wc * c.uv.x;
            const float v = wa * a.uv.y + wb * b.uv.y + wc * c.uv.y;
            std::array<float, 4> texel{1, 1, 1, 1};
            if (font) {
              // A coordinate of exactly 1 would land one texel past the end, hence the clamp.
              const int tx = std::clamp(static_cast<int>(u * static_cast<float>(aw)), 0, aw - 1);
              const int ty = std::clamp(static_cast<int>(v * static_cast<float>(ah)), 0, ah - 1);
              texel[3] = static_cast<float>(atlas[(ty * aw + tx) * 4 + 3]) / 255.0F;
            } else {
              texel = {u, v, 1.0F - u, 1.0F};
            }
            unsigned char* dst = &image.data[(static_cast<std::size_t>(y) * width + x) * 4];
            const float alpha = (wa * ca[3] + wb * cb[3] + wc * cc[3]) * texel[3];
            for (int k = 0; k < 3; ++k) {
              const float src = (wa * ca[k] + wb * cb[k] + wc * cc[k]) * texel[k];
              // Ordinary source-over blending: white at alpha 0.5 over 24 gives 127.5 + 12 =
              // 139.5, stored as 139. The picture's own alpha stays 255.
              dst[k] = static_cast<unsigned char>(
                  std::clamp(src * alpha * 255.0F + static_cast<float>(dst[k]) * (1.0F - alpha), 0.0F, 255.0F));
            }
          }
        }
      }
    }
  }
  return image;
}

} // namespace ostrel::test

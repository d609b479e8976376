// Flat material colour, optionally modulated by the material's textures.
cbuffer Colour : register(b0) {
  float4 colour;
};

// x: first texture in use, y: always 1, z: second texture in use.
cbuffer TextureUse : register(b5) {
  uint3 texture_use;
};

Texture2D first_texture : register(t2);
SamplerState first_sampler : register(s2);
Texture2D second_texture : register(t3);
SamplerState second_sampler : register(s3);

struct PSInput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

float4 main(PSInput input) : SV_Target0 {
  float4 result = colour;
  if (texture_use.x != 0) {
    result *= first_texture.Sample(first_sampler, input.uv);
  }
  if (texture_use.z != 0) {
    result *= second_texture.Sample(second_sampler, input.uv);
  }
  return result;
}

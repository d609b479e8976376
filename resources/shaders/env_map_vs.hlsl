// Environment box around the eye. The box's corners are directions: with
// w = 0 the view's translation drops out, so the box never comes nearer.
cbuffer ViewProjection : register(b0) {
  column_major float4x4 view_projection;
};

struct VSOutput {
  float4 position : SV_Position;
  float3 direction : TEXCOORD0;
};

// Depth just short of 1.0: the pass keeps the default LESS test, which then
// passes only where the target still holds its cleared depth.
static const float kBehindEverything = 0.9999995;

VSOutput main(float3 position : POSITION0) {
  VSOutput output;
  const float4 clip = mul(view_projection, float4(position, 0.0));
  output.position = float4(clip.xy, clip.w * kBehindEverything, clip.w);
  // Cube faces are laid out for a left-handed world; this world is
  // right-handed, so x is mirrored to read every face the right way round
  // from inside. The default camera (looking along +z, up +y) then sees the
  // +z face ahead, +x to its right and +y above.
  output.direction = float3(-position.x, position.y, position.z);
  return output;
}

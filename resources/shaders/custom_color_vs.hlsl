// Ambient and depth-only passes: the mesh placed by one clip transform.
// Matrices arrive column by column (as the CPU math stores them) and multiply
// column vectors, so mul(matrix, v) here equals matrix * v on the CPU.
cbuffer Transform : register(b0) {
  column_major float4x4 clip_transform;
};

struct VSInput {
  float3 position : POSITION0;
  float2 uv : TEXCOORD0;
};

struct VSOutput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

VSOutput main(VSInput input) {
  VSOutput output;
  // The light passes test depth for equality against this pass, so
  // phong_vs.hlsl repeats this expression exactly; precise keeps the
  // compiler from fusing it differently in the two programs.
  precise float4 clip = mul(clip_transform, float4(input.position, 1.0));
  output.position = clip;
  output.uv = input.uv;
  return output;
}

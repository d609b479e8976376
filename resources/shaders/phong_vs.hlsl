// Vertex program of the three light passes. Matrices arrive column by
// column and multiply column vectors, as in custom_color_vs.hlsl.
cbuffer Transforms : register(b0) {
  column_major float4x4 clip_transform; // depth range * projection * view * model
  column_major float4x4 model_view;
  column_major float4x4 model;
  column_major float4x4 normal_matrix; // inverse of the transposed model matrix
};

cbuffer LightSpace : register(b1) {
  column_major float4x4 light_space;
};

struct VSInput {
  float3 position : POSITION0;
  float3 normal : NORMAL0;
  float2 uv : TEXCOORD0;
};

struct VSOutput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
  float3 world_position : TEXCOORD1;
  float3 world_normal : TEXCOORD2;
  float4 light_position : TEXCOORD3;
};

VSOutput main(VSInput input) {
  VSOutput output;
  // Must stay the ambient program's expression: these passes draw with a
  // depth test of EQUAL against the depth it wrote.
  precise float4 clip = mul(clip_transform, float4(input.position, 1.0));
  output.position = clip;
  const float4 world = mul(model, float4(input.position, 1.0));
  output.uv = input.uv;
  output.world_position = world.xyz;
  output.world_normal = mul(normal_matrix, float4(input.normal, 0.0)).xyz;
  output.light_position = mul(light_space, world);
  return output;
}

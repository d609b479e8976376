// Positions straight to clip space (z is the depth drawn at); uvs passed on.
struct VsIn {
  float3 pos : POSITION;
  float2 uv : TEXCOORD0;
};

struct VsOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};

VsOut main(VsIn i) {
  VsOut o;
  o.pos = float4(i.pos, 1);
  o.uv = i.uv;
  return o;
}

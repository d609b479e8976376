// Model space straight to clip space (z moved into 0..1); passes the tangent on as a colour.
struct VsIn {
  float3 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
  float3 tangent : TANGENT;
};

struct VsOut {
  float4 pos : SV_Position;
  float4 colour : COLOR0;
};

VsOut main(VsIn i) {
  VsOut o;
  o.pos = float4(i.pos.xy, i.pos.z * 0.5 + 0.5, 1);
  // Normal and uv take part so that every stream stays bound.
  o.colour = float4(i.tangent * 0.5 + 0.5, 1.0 + 0.0 * (i.normal.x + i.uv.x));
  return o;
}

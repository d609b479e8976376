// Pixel column x written as the 8-bit id x.
float4 main(float4 pos : SV_Position) : SV_Target {
  float id = floor(pos.x);
  return float4(id / 255.0, (255.0 - id) / 255.0, 0, 1);
}

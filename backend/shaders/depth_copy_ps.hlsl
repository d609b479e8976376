// Writes the red channel of the source as the fragment's depth; the colour
// target only exists to complete the pass and receives zero.
Texture2D<float4> txDiffuse : register(t0);
SamplerState samLinear : register(s1);

struct PS_INPUT
{
    float4 Pos : SV_POSITION;
    float2 Tex : TEXCOORD0;
};

struct PS_OUTPUT
{
    float4 Color : SV_Target0;
    float Depth : SV_Depth;
};

PS_OUTPUT main(PS_INPUT input)
{
    PS_OUTPUT output;
    float4 sampled = txDiffuse.Sample(samLinear, input.Tex);
    output.Color = float4(0.0f, 0.0f, 0.0f, 0.0f);
    output.Depth = sampled.r;
    return output;
}

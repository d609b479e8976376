cbuffer MvpBuffer : register(b0)
{
    row_major float4x4 _19_mvp : packoffset(c0);
};

static float4 gl_Position;
static float3 aPos;
static float2 TexCoords;
static float2 aTexCoords;

struct SPIRV_Cross_Input
{
    float3 aPos : POSITION0;
    float2 aTexCoords : TEXCOORD0;
};

struct SPIRV_Cross_Output
{
    float2 TexCoords : TEXCOORD2;
    float4 gl_Position : SV_Position;
};

void vert_main()
{
    gl_Position = mul(float4(aPos, 1.0f), _19_mvp);
    TexCoords = aTexCoords;
}

SPIRV_Cross_Output main(SPIRV_Cross_Input stage_input)
{
    aPos = stage_input.aPos;
    aTexCoords = stage_input.aTexCoords;
    vert_main();
    SPIRV_Cross_Output stage_output;
    stage_output.gl_Position = gl_Position;
    stage_output.TexCoords = TexCoords;
    return stage_output;
}

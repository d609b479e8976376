cbuffer colors : register(b0)
{
    float4 _12_objectColor : packoffset(c0);
};

static float4 ifColor;
static float2 TexCoords;

struct SPIRV_Cross_Input
{
    float2 TexCoords : TEXCOORD2;
};

struct SPIRV_Cross_Output
{
    float4 ifColor : SV_Target0;
};

void frag_main()
{
    ifColor = _12_objectColor;
}

SPIRV_Cross_Output main(SPIRV_Cross_Input stage_input)
{
    TexCoords = stage_input.TexCoords;
    frag_main();
    SPIRV_Cross_Output stage_output;
    stage_output.ifColor = ifColor;
    return stage_output;
}

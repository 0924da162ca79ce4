// Vertical Gaussian blur, vertex stage: passes the quad through the
// fixed-function matrices and hands texture coordinate 0 and the colour on.
#version 110

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}

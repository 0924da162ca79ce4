// The records that hold a scene in memory. Field names, order and widths are
// those of the data formats; integer fields are int32_t, bytes uint8_t, flags
// uint8_t (0 false, anything else true).
#pragma once
#include "core/values.h"
#include "platform/str255.h"

#include <cstdint>

// Largest counts the format allows: 500 001 elements per array, 8 001 objects
// and 5 001 materials per scene.
constexpr int32_t VXM_MAX_ELEMENTS = 500001;
constexpr int32_t VXM_MAX_OBJECTS = 8001;
constexpr int32_t VXM_MAX_MATERIALS = 5001;
constexpr int VXM_LIGHTS = 8;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The chunk of each field in a scene file: the format table, scene/format.cpp.

struct VXM_PARTICLE {
    uint8_t free; // the slot is empty
    VXM_VECTOR pos;
    VXM_RGB color;
    VXM_VECTOR velocity;
    uint8_t colorattrib;
    float power;
    float deltapower;
    int32_t owner;
};

// An object's particle emitter.
struct VXM_PARTICLEDATA {
    uint8_t particleenabled;
    VXM_VECTOR deltavector;
    VXM_VECTOR deltavectorspread;
    VXM_RGB color;
    VXM_RGB colorspread;
    uint8_t colorattrib;
    float power;
    float deltapower;
    int32_t newparticle;
    Str255 particletexture;
    int32_t textureid;
    float size;
};

struct VXM_MATERIAL {
    Str255 name;
    Str255 texturename;
    float transparency;
    int32_t textureid;
    float utile;
    float vtile;
    uint8_t texturebits; // 24 after loading
    uint8_t textured;
    VXM_RGB ambient;
    VXM_RGB diffuse;
    VXM_RGB specular;
    int32_t shine;
    Str255 envmaptexture;
    uint8_t envmap;
    int32_t envmapid;
    int32_t magtype;
    uint8_t receivelight;
    float alphatest;
    uint8_t depthtest;
    uint8_t blend;
    uint8_t texturewrap;
    float constantalpha;
    float flaresize;
    uint8_t reserved;
    uint8_t depthfunc;
    VXM_RGB envcolor;
    float envalpha;
    uint8_t envblend;
};

struct VXM_LIGHT {
    Str255 name;
    VXM_VECTOR pos;
    int32_t poskeycount;
    VXM_RGB ambient;
    VXM_RGB diffuse;
    VXM_RGB specular;
    uint8_t enabled;
    VXM_KEYVECTOR* poskeys;
};

struct VXM_OBJECT {
    uint8_t rendermode;
    uint8_t hasnormals;
    uint8_t hasuv;
    uint8_t hascolors;
    uint8_t visible;
    Str255 name;
    int32_t vertexcount;
    int32_t facecount;
    int32_t material;
    int32_t poskeycount;
    int32_t rotkeycount;
    int32_t scalekeycount;
    int32_t stripcount;
    uint8_t backfacecull;
    int32_t passno;
    uint8_t distancecull;
    int32_t indexbuffer;
    int32_t vertexbuffer;
    int32_t normalbuffer;
    int32_t uvbuffer;
    VXM_MATRIX matrix;
    VXM_VECTOR pivot;
    VXM_RGB flarecolor;
    VXM_PARTICLEDATA particledata;
    uint8_t extraflag1;
    uint8_t extraflag2;
    VXM_VECTOR rotation; // degrees about x, y, z; set by operators
    VXM_VECTOR texturescroll;
    uint16_t* strip;          // stripcount
    VXM_FACE* faces;          // facecount
    VXM_FACE* topofaces;      // facecount
    VXM_VECTOR* vertices;     // vertexcount
    VXM_RGB* colors;          // vertexcount
    VXM_TEXTCOORD* uvs;       // vertexcount
    VXM_VECTOR* normals;      // vertexcount
    VXM_VECTOR* facenormals;  // facecount
    VXM_KEYVECTOR* poskeys;   // poskeycount
    VXM_KEYQUAT* rotkeys;     // rotkeycount
    VXM_KEYVECTOR* scalekeys; // scalekeycount
    VXM_PLANE* faceplanes;    // facecount, never filled
    VXM_FACE* neighbours;     // facecount
    uint8_t* lightvisible;    // facecount + 16
    uint8_t* contour;         // 3 * facecount + 16
    VXM_VECTOR* facecenters;  // facecount
    uint8_t castshadow;
    uint8_t receiveshadow;
    uint8_t fog;
    uint8_t fogmode;
    VXM_FOGPARAM fogparam;
    VXM_RGBA fogcolor;
};

struct VXM_SCENE {
    int32_t chunkcount;
    uint8_t versionmajor;
    uint8_t versionminor;
    Str255 name;
    int32_t reserved1;
    int32_t materialcount;
    int32_t objectcount;
    int32_t maxpass;
    float camerafov; // radians
    float cameranear;
    float camerafar;
    int32_t cameraposcount;
    int32_t cameratargetcount;
    int32_t maxfaces;
    int32_t volumequads;
    VXM_MATERIAL* materials;         // materialcount
    VXM_OBJECT* objects;             // objectcount
    VXM_KEYVECTOR* cameraposkeys;    // cameraposcount
    VXM_KEYVECTOR* cameratargetkeys; // cameratargetcount
    VXM_VECTOR* cameraposease;       // cameraposcount
    VXM_VECTOR* cameratargetease;    // cameratargetcount
    VXM_PARTICLE* particles;         // particlecount
    VXM_VECTOR* volumevertices;      // 12 * T
    VXM_FACE* volumeindices;         // 6 * T
    int32_t volumevertexbuffer;
    int32_t volumeindexbuffer;
    VXM_LIGHT lights[VXM_LIGHTS];
    void* reserved2;
    int32_t reserved3;
    int32_t particlecount;
    float culldistance;
    float volumeextrude;
    float shadowdim;
};

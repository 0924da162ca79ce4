// The scene renderer's process-wide settings: the current camera, the draw
// fraction and the anisotropy switch. One set for every scene and project.
#pragma once
#include "scene/scene.h"

// Written by every render entry from the camera track; read by the distance
// test of the object draws and by the particle billboards.
extern VXM_VECTOR scene_camera_position;
extern VXM_VECTOR scene_camera_target;
// Share of each object's faces the standard object draw draws; negative means
// all. Only the arcs effect changes it, and nothing resets it.
extern float scene_draw_fraction;
// When true, textured objects get the largest anisotropy the driver offers.
extern bool scene_anisotropic;

/*
 * Start values of the shared render settings: all faces drawn, anisotropy on.
 */
#include "scene/render_settings.h"

VXM_VECTOR scene_camera_position = {0, 0, 0};
VXM_VECTOR scene_camera_target = {0, 0, 0};
float scene_draw_fraction = -1.0f;
bool scene_anisotropic = true;

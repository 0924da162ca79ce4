// The camera and the object and light tracks of a scene, evaluated through
// the keyframe tracks (core/keyframes.h). Nothing is cached between calls and
// nothing here touches GL.
#include "scene/scene.h"

void scene_camera_ease_prepare(VXM_SCENE* scene) {
    scene_track_ease(scene->cameraposkeys, scene->cameraposcount, scene->cameraposease);
    scene_track_ease(scene->cameratargetkeys, scene->cameratargetcount, scene->cameratargetease);
}

// The two tracks are independent: their key counts and times may differ.
void scene_camera_eval(const VXM_SCENE* scene, float t, VXM_VECTOR* position, VXM_VECTOR* target) {
    *position =
        scene_track_cubic(scene->cameraposkeys, scene->cameraposease, scene->cameraposcount, t);
    *target = scene_track_cubic(scene->cameratargetkeys, scene->cameratargetease,
                                scene->cameratargetcount, t);
}

VXM_VECTOR scene_object_position_eval(const VXM_SCENE* scene, int32_t object, float t) {
    const VXM_OBJECT& o = scene->objects[object];
    return scene_track_linear(o.poskeys, o.poskeycount, t);
}

VXM_VECTOR scene_light_position_eval(const VXM_SCENE* scene, int32_t light, float t) {
    const VXM_LIGHT& l = scene->lights[light];
    return scene_track_linear(l.poskeys, l.poskeycount, t);
}

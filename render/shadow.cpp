// Stencil shadow volumes for one point light.
//
// How the volumes are built
//   For every visible shadow caster, in index order, three CPU steps run over
//   the object's stored vertices moved by its position track (rotation and
//   pivot are not applied: the volume is that of the unturned geometry):
//   1. facing: face f is lit when (centre(f) + o - L) . normal(f) > 0. The
//      stored normal points to the face's back, so a positive product means
//      the light sees the front. Edge-on faces (product 0) are unlit.
//   2. silhouette: an edge of a lit face is on the silhouette when the face
//      across it is unlit or missing (-1). The neighbour lists come from the
//      loader or the preparation, so this is one lookup per edge.
//   3. extrusion: each silhouette edge A -> B (corner order of the lit face)
//      becomes the quad A, A', B', B with X' = X + (X - L) * volumeextrude.
//      Built in the lit face's corner order, the quad's front looks out of
//      the volume.
//   The quads are streamed into the scene's volume vertex buffer (one upload
//   per caster) and drawn twice from the static index buffer: front faces
//   increment the stencil where the depth test passes, back faces decrement.
//   No caps are drawn (depth-pass counting): with the camera inside a volume
//   the counts of that volume come out inverted.
//   4. the casters' own surface: after all volumes, faces of each caster
//      are drawn once more, without colour, where they are the nearest
//      surface, setting the stencil back to 0: all of them on a caster that
//      does not receive shadows (receiveshadow 0: no shadow falls on it, not
//      even its own); on one that does, the faces that turn away from the
//      light or meet it at a grazing angle (the light under
//      DARK_SIDE_ELEVATION above the face's plane). The lighting already
//      leaves those dark (a face lit at 14 degrees takes a quarter of the
//      light); left counted, they show the volume's edge on the caster
//      itself: the silhouette runs along face edges, so on a curved caster
//      of few sides the border of its own shadow zigzags across the smooth
//      shading, and on a surface the light grazes that zigzag is drawn out
//      into long teeth. Drawn with the object's own transform, as the base
//      image drew it, their depth is the one stored.
//
// Costs
//   Per caster and frame: F facing tests (one dot product each), 3F neighbour
//   lookups, at most 3F quads (12 vertices, 48 bytes of index data already in
//   the static buffer), one glBufferDataARB of 48 bytes per quad and two
//   indexed draws; then one draw of its unlit faces (indices from client
//   memory, 12 bytes a face), no colour written. The vertex array holds 12
//   vertices per face of all objects of the scene, the most any one caster
//   can need (3 quads per face). scene_shadow_stats counts casters, faces
//   and quads of the last pass.
//
// Failure policy
//   Rather than write past the volume arrays or draw a broken volume, draw no
//   volume: a scene whose arrays or buffers are missing, a caster without
//   neighbour lists, or one whose quads would not fit the vertex array, is
//   skipped without a word. Stencil
//   counts saturate (GL_INCR / GL_DECR), they never wrap.
#include "render/render.h"

#include "platform/gl.h"

#include <cmath>
#include <vector>

SceneShadowStats scene_shadow_stats = {};

// ---------------------------------------------------------------------------
// CPU steps
// ---------------------------------------------------------------------------

void scene_shadow_facing(VXM_OBJECT* object, VXM_VECTOR light, VXM_VECTOR offset) {
    const VXM_VECTOR* centres = object->facecenters;
    const VXM_VECTOR* normals = object->facenormals;
    uint8_t* lit = object->lightvisible;
    for (int32_t f = 0; f < object->facecount; f++) {
        VXM_VECTOR p = centres[f];
        float dx = p.x + offset.x - light.x, dy = p.y + offset.y - light.y,
              dz = p.z + offset.z - light.z;
        VXM_VECTOR n = normals[f];
        lit[f] = (dx * n.x + dy * n.y + dz * n.z) > 0.0f;
    }
}

void scene_shadow_silhouette(VXM_OBJECT* object) {
    int32_t faces = object->facecount > 0 ? object->facecount : 0;
    uint8_t* contour = object->contour;
    const uint8_t* lit = object->lightvisible;
    for (int64_t i = 0; i < 3 * int64_t(faces); i++)
        contour[i] = 0;
    for (int32_t f = 0; f < faces; f++) {
        if (!lit[f]) continue;
        const VXM_FACE& n = object->neighbours[f];
        for (int e = 0; e < 3; e++) {
            int32_t other = n[e];
            if (other < 0 || other >= faces || !lit[other]) contour[3 * f + e] = 1;
        }
    }
}

static VXM_VECTOR extruded(VXM_VECTOR a, VXM_VECTOR light, float k) {
    return {a.x + (a.x - light.x) * k, a.y + (a.y - light.y) * k, a.z + (a.z - light.z) * k};
}

void scene_shadow_extrude(VXM_SCENE* scene, VXM_OBJECT* object, VXM_VECTOR light,
                          VXM_VECTOR offset) {
    float k = scene->volumeextrude;
    VXM_VECTOR* out = scene->volumevertices;
    for (int32_t f = 0; f < object->facecount; f++) {
        const VXM_FACE& face = object->faces[f];
        for (int e = 0; e < 3; e++) {
            if (!object->contour[3 * f + e]) continue;
            VXM_VECTOR a = object->vertices[face[e]];
            VXM_VECTOR b = object->vertices[face[(e + 1) % 3]];
            a = {a.x + offset.x, a.y + offset.y, a.z + offset.z};
            b = {b.x + offset.x, b.y + offset.y, b.z + offset.z};
            VXM_VECTOR* q = out + 4 * int64_t(scene->volumequads);
            q[0] = a;
            q[1] = extruded(a, light, k);
            q[2] = extruded(b, light, k);
            q[3] = b;
            scene->volumequads++;
        }
    }
}

// ---------------------------------------------------------------------------
// The pass
// ---------------------------------------------------------------------------

// Room for every caster: 3 quads per face of all objects, as prepared.
static int64_t volume_quad_capacity(const VXM_SCENE* scene) {
    int64_t total = 0;
    for (int32_t i = 0; i < scene->objectcount; i++)
        if (scene->objects[i].facecount > 0) total += scene->objects[i].facecount;
    return 3 * total;
}

static void shadow_draw_quads(const VXM_SCENE* scene, int64_t quads) {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(scene->volumevertexbuffer));
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(48 * quads), scene->volumevertices,
                    GL_DYNAMIC_DRAW_ARB);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(scene->volumeindexbuffer));
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glCullFace(GL_BACK);
    glDrawElements(GL_TRIANGLES, GLsizei(6 * quads), GL_UNSIGNED_INT, nullptr);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    glCullFace(GL_FRONT);
    glDrawElements(GL_TRIANGLES, GLsizei(6 * quads), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The sine of the light's elevation above a face's plane under which step 4
// leaves the face to its shading (about 14.5 degrees).
static const float DARK_SIDE_ELEVATION = 0.25f;

// Step 4 for one caster moved by `offset`: all its faces if it receives no
// shadows, else those turned away from the light at `light` or grazed by
// it, clear the stencil where they pass the depth test.
static void shadow_clear_dark_side(VXM_SCENE* scene, int32_t index, VXM_VECTOR light,
                                   VXM_VECTOR offset, float t) {
    static std::vector<uint32_t> indices; // grows to the largest caster once
    const VXM_OBJECT& o = scene->objects[index];
    indices.clear();
    for (int32_t f = 0; f < o.facecount; f++) {
        if (o.receiveshadow && o.lightvisible[f]) {
            // The stored normal is a unit vector to the face's back.
            VXM_VECTOR p = o.facecenters[f], n = o.facenormals[f];
            float dx = p.x + offset.x - light.x, dy = p.y + offset.y - light.y,
                  dz = p.z + offset.z - light.z;
            float along = dx * n.x + dy * n.y + dz * n.z;
            if (along >= DARK_SIDE_ELEVATION * std::sqrt(dx * dx + dy * dy + dz * dz)) continue;
        }
        for (int e = 0; e < 3; e++)
            indices.push_back(uint32_t(o.faces[f][e]));
    }
    if (indices.empty() || !o.vertexbuffer) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    scene_object_transform(scene, index, t, false);
    if (o.backfacecull) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.vertexbuffer));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

void scene_shadow_volumes(VXM_SCENE* scene, VXM_VECTOR light, float t) {
    scene_shadow_stats = {};
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    int64_t capacity = volume_quad_capacity(scene);
    bool ready = scene->volumevertices && scene->volumevertexbuffer && scene->volumeindexbuffer;
    for (int32_t i = 0; ready && i < scene->objectcount; i++) {
        VXM_OBJECT* o = &scene->objects[i];
        if (!o->visible || !o->castshadow) continue;
        scene->volumequads = 0;
        if (o->facecount <= 0 || 3 * int64_t(o->facecount) > capacity || !o->neighbours) continue;
        VXM_VECTOR offset = (o->poskeycount != 0 && o->poskeys)
                                ? scene_object_position_eval(scene, i, t)
                                : vec_zero();
        scene_shadow_facing(o, light, offset);
        scene_shadow_silhouette(o);
        scene_shadow_extrude(scene, o, light, offset);
        scene_shadow_stats.casters++;
        scene_shadow_stats.faces += o->facecount;
        scene_shadow_stats.quads += scene->volumequads;
        if (scene->volumequads > 0) shadow_draw_quads(scene, scene->volumequads);
    }

    // Step 4, for the casters whose facing the loop above computed.
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int32_t i = 0; ready && i < scene->objectcount; i++) {
        const VXM_OBJECT& o = scene->objects[i];
        if (!o.visible || !o.castshadow || o.facecount <= 0 ||
            3 * int64_t(o.facecount) > capacity || !o.neighbours)
            continue;
        VXM_VECTOR offset = (o.poskeycount != 0 && o.poskeys)
                                ? scene_object_position_eval(scene, i, t)
                                : vec_zero();
        shadow_clear_dark_side(scene, i, light, offset, t);
    }
    glEnable(GL_CULL_FACE);

    glCullFace(GL_BACK);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
}

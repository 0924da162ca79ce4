// Object drawing: one object of a scene with its material, from the vertex
// buffer objects the preparation filled. The standard draw and the
// shadow-base draw share one sequence; a small table of switches says where
// they differ (fog, anisotropy, dimmed colours, scrolling, the colour array,
// the draw fraction, the environment pass). The model-view matrix is pushed
// and popped around the object's transform; everything else the object needs
// is set anew on every draw.
#include "render/render.h"

#include "platform/gl.h"

#include <cmath>

namespace {

struct DrawVariant {
    bool standard; // fog, anisotropy, scrolling, draw fraction, environment pass
};

void draw_fog(const VXM_OBJECT& o) {
    if (!o.fog) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    static const GLint modes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};
    if (o.fogmode <= 2) glFogi(GL_FOG_MODE, modes[o.fogmode]);
    // GL refuses a negative density (and would keep the previous object's).
    glFogf(GL_FOG_DENSITY, o.fogparam.density > 0.0f ? o.fogparam.density : 0.0f);
    glFogf(GL_FOG_START, o.fogparam.start);
    glFogf(GL_FOG_END, o.fogparam.end);
    const GLfloat colour[4] = {o.fogcolor.r, o.fogcolor.g, o.fogcolor.b, o.fogcolor.a};
    glFogfv(GL_FOG_COLOR, colour);
}

// Position track, then the rotation about the pivot (X, then Y, then Z).
} // namespace

void scene_object_transform(const VXM_SCENE* scene, int32_t index, float t, bool settings) {
    const VXM_OBJECT& o = scene->objects[index];
    if (o.poskeycount != 0 && o.poskeys) {
        VXM_VECTOR p = scene_object_position_eval(scene, index, t);
        glTranslatef(p.x, p.y, p.z);
    }
    glTranslatef(o.pivot.x, o.pivot.y, o.pivot.z);
    glRotatef(o.rotation.x, 1, 0, 0);
    glRotatef(o.rotation.y, 0, 1, 0);
    glRotatef(o.rotation.z, 0, 0, 1);
    glTranslatef(-o.pivot.x, -o.pivot.y, -o.pivot.z);
    if (!settings) return;
    glTranslatef(scene_object_offset.x, scene_object_offset.y, scene_object_offset.z);
    glScalef(scene_object_scale.x, scene_object_scale.y, scene_object_scale.z);
}

namespace {

// The distance test takes the stored pivot, not the animated position.
bool draw_distance_passes(const VXM_SCENE* scene, const VXM_OBJECT& o) {
    if (o.distancecull == 0) return true;
    if (o.distancecull != 1) return false;
    float d = vec_length(vec_sub(scene_camera_position, o.pivot));
    return scene->culldistance >= d;
}

void draw_texture(const VXM_MATERIAL& m, bool anisotropy) {
    if (!m.textured) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(m.textureid));
    if (anisotropy && has_anisotropic_filter) {
        GLfloat largest = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, largest);
    }
    GLint wrap = m.texturewrap == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void draw_material(const VXM_SCENE* scene, const VXM_OBJECT& o, const VXM_MATERIAL& m,
                   bool standard) {
    float a = m.constantalpha;
    float dim = (!standard && o.receiveshadow) ? scene->shadowdim : 1.0f;
    float la = standard ? a : 1.0f;
    const GLfloat ambient[4] = {m.ambient.r, m.ambient.g, m.ambient.b, la};
    const GLfloat diffuse[4] = {m.diffuse.r * dim, m.diffuse.g * dim, m.diffuse.b * dim, la};
    const GLfloat specular[4] = {m.specular.r * dim, m.specular.g * dim, m.specular.b * dim, la};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glShadeModel(GL_SMOOTH);
    // GL takes exponents 0 ... 128 only and would keep the previous object's.
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, m.shine < 0 ? 0 : (m.shine > 128 ? 128 : m.shine));
}

// Texture matrix: tiling, then (standard draw) scrolling with the scene time.
// The matrix mode stays GL_TEXTURE until the draw ends.
void draw_texture_matrix(const VXM_OBJECT& o, const VXM_MATERIAL& m, float t, bool standard) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(m.utile, m.vtile, 1.0f);
    if (standard) glTranslatef(t * o.texturescroll.x, t * o.texturescroll.y, t * o.texturescroll.z);
}

void draw_vertex_arrays(const VXM_OBJECT& o) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.vertexbuffer));
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    if (o.hasnormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.normalbuffer));
        glNormalPointer(GL_FLOAT, 12, nullptr);
    }
}

// The per-vertex colours come from client memory: no array buffer is bound
// while the pointer is set.
void draw_colour_array(const VXM_OBJECT& o) {
    glEnableClientState(GL_COLOR_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glColorPointer(3, GL_FLOAT, 12, o.colors);
}

void draw_environment(const VXM_OBJECT& o, const VXM_MATERIAL& m) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(m.envmapid));
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    if (m.envblend)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_ONE, GL_ONE);
    draw_vertex_arrays(o);
    glColor4f(m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(o.indexbuffer));
    glDrawElements(GL_TRIANGLES, GLsizei(3 * int64_t(o.facecount)), GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (o.hasnormals) glDisableClientState(GL_NORMAL_ARRAY);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_BLEND);
}

void draw_object(VXM_SCENE* scene, int32_t index, float t, DrawVariant variant) {
    if (!scene || index < 0 || index >= scene->objectcount) return;
    const VXM_OBJECT& o = scene->objects[index];
    const VXM_MATERIAL& m = scene->materials[o.material];
    bool standard = variant.standard;
    if (standard) draw_fog(o);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    scene_object_transform(scene, index, t, standard);
    if (draw_distance_passes(scene, o)) {
        if (o.backfacecull) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        if (m.receivelight)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        draw_texture(m, standard && scene_anisotropic);
        draw_material(scene, o, m, standard);
        draw_texture_matrix(o, m, t, standard);
        draw_vertex_arrays(o);
        bool uvs = o.hasuv && m.textured;
        if (uvs) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.uvbuffer));
            glTexCoordPointer(2, GL_FLOAT, 8, nullptr);
        }
        bool colours = false;
        if (!standard && o.receiveshadow) {
            glColor4f(m.diffuse.r, m.diffuse.g, m.diffuse.b, m.constantalpha);
        } else {
            glColor4f(m.ambient.r, m.ambient.g, m.ambient.b, m.constantalpha);
            colours = !standard && o.hascolors && o.colors;
            if (colours) draw_colour_array(o);
        }
        // The draw fraction belongs to one object, or to all while none is named.
        bool cut = standard && (!scene_draw_fraction_object || scene_draw_fraction_object == &o);
        int64_t count = cut ? scene_draw_index_count(o.facecount, scene_draw_fraction)
                            : 3 * int64_t(o.facecount > 0 ? o.facecount : 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(o.indexbuffer));
        if (count > 0) glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        if (o.hasnormals) glDisableClientState(GL_NORMAL_ARRAY);
        if (o.hasuv) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (colours) glDisableClientState(GL_COLOR_ARRAY);
        if (standard && m.envmap && o.facecount > 0) draw_environment(o, m);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (standard) glDisable(GL_FOG);
}

} // namespace

int64_t scene_draw_index_count(int32_t facecount, float fraction) {
    int64_t all = facecount > 0 ? facecount : 0;
    if (fraction < 0.0f) return 3 * all;
    double share = std::trunc(double(fraction) * double(all));
    if (!(share < double(all))) share = double(all); // also catches NaN
    return 3 * int64_t(share);
}

void scene_draw_object(VXM_SCENE* scene, int32_t object, float t) {
    draw_object(scene, object, t, {true});
}

void scene_draw_object_shadow_base(VXM_SCENE* scene, int32_t object, float t) {
    draw_object(scene, object, t, {false});
}

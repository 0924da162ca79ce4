// The GL half of loading: scene_load creates every buffer when a context is
// current, and the buffers hold what the record holds.
#include "render/render.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tests/harness/harness.h"
#include "tests/scene/scene_fixture.h"

#include <set>

class SceneUpload : public GLTest {};

TEST_F(SceneUpload, EveryObjectGetsItsFourBuffersAndTheVolumeBuffers) {
    ChunkBytes c;
    c.header(2, 1, 2);
    c.text(33, "tri", 0);
    c.object(0, triangle_vertices(), triangle_faces());
    c.field<uint8_t>(13, 42, 1, 0);
    c.array(5, 54, std::vector<VXM_TEXTCOORD>{{0, 0}, {1, 0}, {0, 1}}, 0);
    std::string path = fixture_file("upload", c.bytes);
    VXM_SCENE s;
    scene_load(&s, Str255(path));
    std::set<int32_t> names = {s.volumeindexbuffer, s.volumevertexbuffer};
    for (int i = 0; i < 2; i++) {
        const VXM_OBJECT& o = s.objects[i];
        for (int32_t n : {o.vertexbuffer, o.indexbuffer, o.normalbuffer, o.uvbuffer})
            names.insert(n);
    }
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(names.count(0), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    scene_free(&s);
}

// Writer to reader: every field and block comes back, in the chunk order of
// the format, plain and packed, for version 1.2 and 1.1 files. Since the
// writer and the loader both work from the format table, the bytes of a
// table of chunks are pinned by hand as well.
#include "scene/format.h"
#include "scene/scene.h"
#include "scene/scene_write.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a small scene in memory that the tests write with scene_write_bytes, cut into chunks and
// load back with scene_parse. The scene structures hold bare pointers into the arrays and vectors
// of this object, so it has to outlive their use, and a copy would still point into the original.
// A test that replaces a vector must set the pointer and count again before writing. One test
// checks the loaded fields and the chunk order, the other compares single chunks with bytes
// written by hand.
struct SourceScene {
    VXM_SCENE scene{};
    VXM_MATERIAL materials[2]{};
    VXM_OBJECT objects[2]{};
    std::vector<VXM_VECTOR> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    std::vector<VXM_FACE> faces = {{{0, 1, 2}}, {{2, 1, 3}}};
    std::vector<VXM_FACE> topo = {{{0, 1, 2}}, {{2, 1, 3}}};
    std::vector<VXM_VECTOR> normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}};
    std::vector<VXM_TEXTCOORD> uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<VXM_RGB> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    std::vector<uint16_t> strip = {0, 1, 2, 3};
    std::vector<VXM_KEYVECTOR> poskeys = {{0, 0, 0, 0}, {100, 5, 5, 5}};
    std::vector<VXM_KEYQUAT> rotkeys = {{0, 0, 0, 0, 1}};
    std::vector<VXM_KEYVECTOR> cam = {{0, 10, 0, 0}, {50, 0, 10, 0}, {100, -10, 0, 0}};
    std::vector<VXM_KEYVECTOR> target = {{0, 0, 0, 0}};
    std::vector<VXM_KEYVECTOR> lightkeys = {{0, 1, 2, 3}, {10, 4, 5, 6}};

    // Material 0 and object 0 stay at their defaults while record 1 is filled, so a value stored
    // under the wrong record index shows up in the checks.
    SourceScene() {
        VXM_SCENE& s = scene;
        s.name = "round";
        s.reserved1 = 77;
        s.camerafov = 0.9f;
        s.cameranear = 1;
        s.camerafar = 1000;
        s.culldistance = 300;
        s.shadowdim = 0.4f;
        s.materialcount = 2;
        s.materials = materials;
        materials[1].name = "steel";
        materials[1].texturename = "steel.jpg";
        materials[1].textured = 1;
        materials[1].blend = 2;
        materials[1].magtype = 3;
        materials[1].diffuse = {0.5f, 0.25f, 0.125f};
        materials[1].envcolor = {1, 2, 3};
        materials[1].depthfunc = 4;
        // This value is meant not to survive: after loading, the test expects 24.
        materials[1].texturebits = 32;
        s.objectcount = 2;
        s.objects = objects;
        VXM_OBJECT& o = objects[1];
        o.name = "quad";
        o.material = 1;
        o.vertexcount = 4;
        o.facecount = 2;
        o.vertices = vertices.data();
        o.faces = faces.data();
        // The neighbours pointer stays unset. The written file still carries lists in chunk 86, as
        // the "object neighbours" row below pins down, so the writer works them out itself.
        o.topofaces = topo.data();
        o.hasnormals = o.hasuv = o.hascolors = 1;
        o.normals = normals.data();
        o.uvs = uvs.data();
        o.colors = colors.data();
        o.stripcount = 4;
        o.strip = strip.data();
        o.poskeycount = 2;
        o.poskeys = poskeys.data();
        o.rotkeycount = 1;
        o.rotkeys = rotkeys.data();
        o.passno = 2;
        o.visible = 1;
        o.castshadow = 1;
        o.fogparam = {0.1f, 2, 3};
        o.fogcolor = {0.1f, 0.2f, 0.3f, 0.4f};
        o.matrix.m[3][1] = 7;
        o.pivot = {1, 2, 3};
        o.particledata.particleenabled = 1;
        o.particledata.newparticle = 12;
        o.particledata.particletexture = "spark.jpg";
        o.particledata.size = 2.5f;
        s.cameraposcount = 3;
        s.cameraposkeys = cam.data();
        s.cameratargetcount = 1;
        s.cameratargetkeys = target.data();
        // Light 3 is the one light with position keys, which is why chunk 79 is expected once,
        // after that light's other chunks.
        s.lights[3].name = "sun";
        s.lights[3].enabled = 1;
        s.lights[3].poskeycount = 2;
        s.lights[3].poskeys = lightkeys.data();
        s.lights[3].diffuse = {1, 0.5f, 0};
    }
};

// One chunk of an image: its id, its record index and its bytes.
struct Chunk {
    int id;
    int32_t index;
    // The 20 header bytes are included, and the payload is kept as stored, so it is still packed
    // in a packed file.
    std::vector<uint8_t> bytes;
};

// The chunks of an image in file order.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& b) {
    std::vector<Chunk> chunks;
    size_t at = 0;
    // A chunk starts with a 20-byte header. Fewer bytes than that at the end are ignored.
    while (at + 20 <= b.size()) {
        // The fields are copied out with memcpy because a chunk can start at any byte offset. They
        // are read in the byte order of the machine, which has to be little-endian to match the
        // file.
        int32_t size, packed, index;
        memcpy(&size, &b[at + 8], 4);
        memcpy(&packed, &b[at + 12], 4);
        memcpy(&index, &b[at + 16], 4);
        // A packed size of 0 marks a plain payload, and then the unpacked size is the length in
        // the file. A plain 256-byte text gives 20 + 256 = 276 bytes to the next chunk. The sizes
        // are taken as they stand, so the input must be a whole image such as the writer produces.
        size_t end = at + 20 + (size_t)(packed ? packed : size);
        chunks.push_back(
            {b[at + 3], index, std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(end))});
        at = end;
    }
    return chunks;
}

// Chunk ids of an image in file order.
std::vector<int> chunk_ids(const std::vector<uint8_t>& b) {
    std::vector<int> ids;
    for (const Chunk& c : chunks_of(b))
        ids.push_back(c.id);
    return ids;
}

// The order of the chunks that files carry so far. A chunk added to the
// format table later may stand anywhere among them; these keep their order.
std::vector<int> expected_order(bool old) {
    // File order is not numeric order: chunk 87 comes first, and later ids stand between older
    // ones, such as 92 to 94 between 20 and 21.
    std::vector<int> ids = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90};
    for (int m = 0; m < 2; m++)
        for (int id : {12, 13, 14, 15, 16, 17, 18, 19, 20, 92, 93, 94, 21,
                       22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32})
            ids.push_back(id);
    // Object 0 is empty and still gets its array chunks, among them the strip in 50 and the
    // neighbours in 86.
    for (int o = 0; o < 2; o++) {
        for (int id :
             {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 88, 89, 83, 47, 48, 49,
              91, 95, 96, 97, 98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 50, 51, 52, 99})
            ids.push_back(id);
        // Files before version 1.2 carry no neighbour lists, so the loader has to compute them.
        if (!old) ids.push_back(86);
        // These optional chunks, uvs in 54 and rotation keys in 57 among them, appear for object 1
        // alone, because object 0 has no such data.
        if (o == 1)
            for (int id : {53, 54, 55, 56, 57})
                ids.push_back(id);
    }
    ids.push_back(70);
    ids.push_back(71);
    // The eight lights are written whether enabled or not.
    for (int l = 0; l < 8; l++) {
        for (int id : {72, 73, 74, 75, 76, 77, 78})
            ids.push_back(id);
        if (l == 3) ids.push_back(79);
    }
    return ids;
}

} // namespace

TEST(SceneRoundTrip, WriterOutputLoadsBackCompletely) {
    SourceScene src;
    for (uint8_t minor : {2, 1})
        for (bool pack : {false, true}) {
            SceneWriteOptions opt;
            opt.versionminor = minor;
            opt.pack = pack;
            std::vector<uint8_t> bytes = scene_write_bytes(&src.scene, opt);
            std::vector<int> ids = chunk_ids(bytes);
            std::vector<int> expected = expected_order(minor < 2);
            std::vector<int> known;
            // Ids outside the expected list are left out of the order check, so a new chunk does
            // not break it. They must still have a row in the format table.
            for (int id : ids) {
                EXPECT_NE(format_row(id), nullptr) << id << " is a chunk of the format table";
                if (std::find(expected.begin(), expected.end(), id) != expected.end())
                    known.push_back(id);
            }
            EXPECT_EQ(known, expected) << (int)minor << pack;
            VXM_SCENE s;
            // The log may already hold text from earlier, so only what scene_parse adds after this
            // point is examined.
            size_t before = test_log_text().size();
            SceneParseResult r = scene_parse(&s, bytes.data(), bytes.size(), "round");
            // A failed parse ends the test here, before anything reads the fields of s.
            ASSERT_TRUE(r.ok) << r.problem;
            EXPECT_EQ(test_log_text().substr(before), "") << "nothing to complain about";
            // This has to run before the checks below, because some of them look at derived values
            // such as maxpass and the camera easing, which the source never sets.
            scene_finish_cpu(&s);
            // The count is compared with the full id list, not the filtered one, so chunks added
            // later are counted too.
            EXPECT_EQ(s.chunkcount, (int32_t)ids.size());
            EXPECT_EQ(s.versionminor, minor);
            EXPECT_EQ(s.name.str(), "round");
            EXPECT_EQ(s.reserved1, 77);
            EXPECT_EQ(s.shadowdim, 0.4f);
            EXPECT_EQ(s.culldistance, 300.0f);
            EXPECT_EQ(s.materials[1].texturename.str(), "steel.jpg");
            EXPECT_EQ(s.materials[1].diffuse.b, 0.125f);
            EXPECT_EQ(s.materials[1].envcolor.b, 3.0f);
            EXPECT_EQ(s.materials[1].depthfunc, 4);
            EXPECT_EQ(s.materials[1].texturebits, 24) << "replaced at load";
            const VXM_OBJECT& o = s.objects[1];
            EXPECT_EQ(o.name.str(), "quad");
            EXPECT_EQ(o.vertices[3].z, 0.5f);
            EXPECT_EQ(o.faces[1][2], 3);
            EXPECT_EQ(o.topofaces[1][0], 2);
            EXPECT_EQ(o.normals[3].y, 0.6f);
            EXPECT_EQ(o.uvs[3].u, 1.0f);
            EXPECT_EQ(o.colors[1].g, 1.0f);
            EXPECT_EQ(o.strip[3], 3);
            EXPECT_EQ(o.poskeys[1].time, 100);
            EXPECT_EQ(o.rotkeys[0].w, 1.0f);
            EXPECT_EQ(o.fogcolor.a, 0.4f);
            EXPECT_EQ(o.fogparam.end, 3.0f);
            EXPECT_EQ(o.matrix.m[3][1], 7.0f);
            EXPECT_EQ(o.particledata.particletexture.str(), "spark.jpg");
            EXPECT_EQ(o.particledata.size, 2.5f);
            EXPECT_EQ(o.particledata.newparticle, 12);
            // The highest pass held by an object: object 1 is in pass 2.
            EXPECT_EQ(s.maxpass, 2);
            // Chunk 86 (written) or the computed lists (old file): the same.
            EXPECT_EQ(o.neighbours[0][1], 1);
            // The faces are {0, 1, 2} and {2, 1, 3}. The shared edge 1-2 is edge 1 of the first
            // and edge 0 of the second, hence these two slots.
            EXPECT_EQ(o.neighbours[1][0], 0);
            EXPECT_EQ(o.neighbours[0][0], -1);
            EXPECT_EQ(s.lights[3].name.str(), "sun");
            EXPECT_EQ(s.lights[3].poskeys[1].z, 6.0f);
            EXPECT_EQ(s.lights[3].diffuse.g, 0.5f);
            EXPECT_EQ(s.cameraposkeys[2].x, -10.0f);
            // The x values of the three camera keys are 10, 0 and -10. The keys on either side of
            // key 1 differ by -20, and a sixth of that is expected.
            EXPECT_EQ(s.cameraposease[1].x, (float)(-20.0 / 6.0));
            EXPECT_EQ(s.objects[0].facecount, 0);
            scene_free(&s);
        }
}

namespace {

// Spaces are dropped first, so the table can group digits freely. A single digit left at the end
// is ignored, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// A chunk as it stands in the file: marker, type, id, count, size, packed
// size, index, payload, then `pad` zero bytes (the rest of a text or matrix).
struct LayoutCase {
    const char* what;
    // Must equal the fourth byte of hex, since the test finds the chunk by id and index before it
    // compares bytes.
    int id;
    int32_t index;
    void (*set)(SourceScene&); // gives the field the value the bytes hold
    const char* hex;
    // A text takes 256 bytes: "Vale" is one length byte, 4 letters and 251 zeros. A matrix takes
    // 64, so one float leaves 60.
    size_t pad;
};

// Numbers stand low byte first: 0x01020304 is written 04030201, and -3 is fdffffff. Floats are
// their IEEE bits in the same order, so 0.5f, 0x3f000000, reads 0000003f. The size field counts
// the padding as well, which is why a text shows 00010000, or 256.
const LayoutCase layout_cases[] = {
    {"scene reserved1", 4, 0, [](SourceScene& s) { s.scene.reserved1 = 0x01020304; },
     "4621 0304 01000000 04000000 00000000 00000000  04030201", 0},
    {"scene name", 3, 0, [](SourceScene& s) { s.scene.name = "Vale"; },
     "4621 0803 01000000 00010000 00000000 00000000  04 56616c65", 251},
    {"scene shadowdim", 90, 0, [](SourceScene& s) { s.scene.shadowdim = -2.0f; },
     "4621 045a 01000000 04000000 00000000 00000000  000000c0", 0},
    {"material transparency", 15, 1, [](SourceScene& s) { s.materials[1].transparency = 0.5f; },
     "4621 040f 01000000 04000000 00000000 01000000  0000003f", 0},
    {"material envcolor", 93, 1,
     [](SourceScene& s) {
         s.materials[1].envcolor = {4, 5, 6};
     },
     "4621 065d 01000000 0c000000 00000000 01000000  00008040 0000a040 0000c040", 0},
    {"material envblend", 94, 1, [](SourceScene& s) { s.materials[1].envblend = 1; },
     "4621 0d5e 01000000 01000000 00000000 01000000  01", 0},
    {"material depthfunc", 82, 0, [](SourceScene& s) { s.materials[0].depthfunc = 7; },
     "4621 0152 01000000 01000000 00000000 00000000  07", 0},
    {"material shine", 22, 1, [](SourceScene& s) { s.materials[1].shine = -3; },
     "4621 0316 01000000 04000000 00000000 01000000  fdffffff", 0},
    {"object passno", 41, 1, [](SourceScene& s) { s.objects[1].passno = 5; },
     "4621 0329 01000000 04000000 00000000 01000000  05000000", 0},
    {"object matrix", 48, 0, [](SourceScene& s) { s.objects[0].matrix.m[0][0] = 1; },
     "4621 0c30 01000000 40000000 00000000 00000000  0000803f", 60},
    {"object fogparam", 97, 1,
     [](SourceScene& s) {
         s.objects[1].fogparam = {0.5f, 1, 2};
     },
     "4621 0661 01000000 0c000000 00000000 01000000  0000003f 0000803f 00000040", 0},
    {"object fogcolor", 98, 0,
     [](SourceScene& s) {
         s.objects[0].fogcolor = {1, 0, 0, 0.5f};
     },
     "4621 0762 01000000 10000000 00000000 00000000  0000803f 00000000 00000000 0000003f", 0},
    {"emitter particletexture", 59, 1,
     [](SourceScene& s) { s.objects[1].particledata.particletexture = "fx"; },
     "4621 083b 01000000 00010000 00000000 01000000  02 6678", 253},
    {"emitter newparticle", 60, 0,
     [](SourceScene& s) { s.objects[0].particledata.newparticle = 9; },
     "4621 033c 01000000 04000000 00000000 00000000  09000000", 0},
    {"emitter colorattrib", 65, 1,
     [](SourceScene& s) { s.objects[1].particledata.colorattrib = 3; },
     "4621 0141 01000000 01000000 00000000 01000000  03", 0},
    {"emitter deltavector", 66, 1,
     [](SourceScene& s) {
         s.objects[1].particledata.deltavector = {1, -1, 2};
     },
     "4621 0642 01000000 0c000000 00000000 01000000  0000803f 000080bf 00000040", 0},
    {"object strip", 50, 1,
     [](SourceScene& s) {
         // The test renews the strip pointer but not stripcount, so a replacement must keep four
         // entries. Four 16-bit indices make the size 8.
         s.strip = {3, 2, 1, 0};
     },
     "4621 0232 04000000 08000000 00000000 01000000  0300 0200 0100 0000", 0},
    {"object uvs", 54, 1,
     [](SourceScene& s) {
         // Changing an element in place keeps the vector's storage, so the pointer in the object
         // stays valid.
         s.uvs[3] = {0.25f, 0.75f};
     },
     "4621 0536 04000000 20000000 00000000 01000000  00000000 00000000 0000803f 00000000"
     "  00000000 0000803f 0000803e 0000403f",
     0},
    {"object rotkeys", 57, 1,
     [](SourceScene& s) {
         // A key is 20 bytes, the time as an integer and then four floats with w last.
         s.rotkeys = {{40, 0, 0.5f, 0, 1}};
     },
     "4621 0b39 01000000 14000000 00000000 01000000  28000000 00000000 0000003f 00000000"
     "  0000803f",
     0},
    {"object neighbours", 86, 1, [](SourceScene&) {},
     "4621 0956 02000000 18000000 00000000 01000000  ffffffff 01000000 ffffffff"
     "  00000000 ffffffff ffffffff",
     0},
    {"camera target keys", 71, 0,
     [](SourceScene& s) {
         s.target = {{7, 1, 2, 3}};
     },
     "4621 0a47 01000000 10000000 00000000 00000000  07000000 0000803f 00000040 00004040", 0},
    {"light pos", 75, 3,
     [](SourceScene& s) {
         s.scene.lights[3].pos = {0, 0, -1};
     },
     "4621 064b 01000000 0c000000 00000000 03000000  00000000 00000000 000080bf", 0},
    {"light poskeys", 79, 3,
     [](SourceScene& s) {
         s.lightkeys[1] = {20, 0, 0, 1};
     },
     "4621 0a4f 02000000 20000000 00000000 03000000  00000000 0000803f 00000040 00004040"
     "  14000000 00000000 00000000 0000803f",
     0},
};

} // namespace

// Each chunk of the table holds exactly the hand-written bytes, and the
// loader puts those bytes back into the field they came from: the source with
// the value and the default source with the chunk laid over it write the same
// file.
TEST(SceneFormat, ChunksHoldTheirFieldsByteForByte) {
    SourceScene plain;
    // This is the file of the unchanged source, to which the hand-written chunk of a row is later
    // appended.
    std::vector<uint8_t> base = scene_write_bytes(&plain.scene, SceneWriteOptions{});
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.what);
        // A fresh source for each row keeps the value set by one row out of the next.
        SourceScene src;
        c.set(src);
        // A setter may have assigned a new list to one of these vectors, which can move its
        // storage, so the pointers are taken again before writing.
        src.scene.cameratargetkeys = src.target.data();
        src.scene.cameratargetcount = (int32_t)src.target.size();
        src.objects[1].strip = src.strip.data();
        src.objects[1].rotkeys = src.rotkeys.data();
        src.objects[1].rotkeycount = (int32_t)src.rotkeys.size();
        std::vector<uint8_t> expected = from_hex(c.hex);
        expected.resize(expected.size() + c.pad, 0);
        std::vector<uint8_t> written = scene_write_bytes(&src.scene, SceneWriteOptions{});
        int found = 0;
        for (const Chunk& chunk : chunks_of(written))
            if (chunk.id == c.id && chunk.index == c.index) {
                found++;
                EXPECT_EQ(chunk.bytes, expected);
            }
        // Without this count a chunk the writer left out would pass unnoticed, as the comparison
        // above would simply not run.
        EXPECT_EQ(found, 1);

        std::vector<uint8_t> image = base;
        // The chunk goes at the end, after the one with the same id and index already in the base
        // file. The loader has to let the later one win, for array chunks as well as single
        // fields.
        image.insert(image.end(), expected.begin(), expected.end());
        VXM_SCENE loaded;
        SceneParseResult r = scene_parse(&loaded, image.data(), image.size(), "layout");
        ASSERT_TRUE(r.ok) << r.problem;
        // Comparing whole files also catches a chunk that landed in the right field but disturbed
        // another one. The scene is written straight after parsing, without scene_finish_cpu, so
        // the bytes reflect what the parser stored.
        EXPECT_EQ(scene_write_bytes(&loaded, SceneWriteOptions{}), written);
        // Only the loaded scene is released this way. The arrays of src belong to its vectors and
        // members.
        scene_free(&loaded);
    }
}

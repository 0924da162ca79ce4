// Scene file loader on hand-written byte fixtures: the chunk loop, the chunk
// tables, corrupt and stray data, packed payloads, refused chunks, the checks
// after the last chunk and the fatal ends.
#include "scene/scene.h"
#include "platform/base.h"
#include "tests/harness/harness.h"
#include "tests/scene/scene_fixture.h"

#include <cerrno>
#include <zlib.h>

// The log lines written while `fn` runs.
template <typename F> static std::string log_during(F fn) {
    // Everything past this length was written by fn, which holds as long as the log only grows
    // meanwhile.
    size_t before = test_log_text().size();
    fn();
    return test_log_text().substr(before);
}

// The search resumes one character after each hit, so overlapping matches count separately.
static int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Byte total under one memory tag. The tests use it to see how large a block the loader allocated,
// which the scene's bare pointers cannot tell.
static uint64_t tag_bytes(const char* tag) {
    uint64_t blocks = 0, bytes = 0;
    SYS_MemTagStat(tag, &blocks, &bytes);
    return bytes;
}

TEST(SceneLoader, WellFormedFileLoadsAndLogsOnlyTheLoadLine) {
    // The added chunks cover the different targets: scene fields without an index, then material
    // 0, object 0 and light 5 by index. The first argument of field is the type code, the second
    // the chunk id.
    ChunkBytes c = one_triangle_scene();
    c.field<float>(4, 7, 0.75f);
    c.field<int32_t>(3, 87, 12);
    c.field<float>(4, 90, 0.5f);
    c.field<float>(4, 15, 0.25f, 0); // material transparency
    c.field<VXM_RGB>(6, 31, VXM_RGB{0.1f, 0.2f, 0.3f}, 0);
    c.field<VXM_VECTOR>(6, 66, VXM_VECTOR{1, 2, 3}, 0);
    c.text(59, "spark.jpg", 0);
    c.text(72, "lamp", 5);
    c.field<VXM_VECTOR>(6, 75, VXM_VECTOR{7, 8, 9}, 5);
    c.field<uint8_t>(13, 74, 1, 5);
    std::string path = fixture_file("wellformed", c.bytes);
    VXM_SCENE s;
    std::string log = log_during([&] { scene_load_cpu(&s, Str255(path)); });
    // Comparing the whole text, not searching in it, makes any corruption or refusal line fail the
    // test.
    EXPECT_EQ(log, "[vxm] load: " + path + "\n");
    EXPECT_EQ(s.versionmajor, 1);
    EXPECT_EQ(s.versionminor, 2);
    EXPECT_EQ(s.name.str(), "fixture");
    EXPECT_EQ(s.camerafov, 0.75f);
    // The number comes from the payload of chunk 87 and is no tally: the file holds more than 12
    // chunks.
    EXPECT_EQ(s.chunkcount, 12);
    EXPECT_EQ(s.shadowdim, 0.5f);
    EXPECT_EQ(s.materials[0].name.str(), "mat");
    EXPECT_EQ(s.materials[0].transparency, 0.25f);
    EXPECT_EQ(s.materials[0].diffuse.g, 0.2f);
    const VXM_OBJECT& o = s.objects[0];
    EXPECT_EQ(o.name.str(), "tri");
    EXPECT_EQ(o.vertexcount, 3);
    EXPECT_EQ(o.vertices[1].x, 1.0f);
    EXPECT_EQ(o.faces[0][2], 2);
    EXPECT_EQ(o.particledata.deltavector.z, 3.0f);
    EXPECT_EQ(o.particledata.particletexture.str(), "spark.jpg");
    EXPECT_EQ(s.lights[5].name.str(), "lamp");
    EXPECT_EQ(s.lights[5].pos.y, 8.0f);
    EXPECT_TRUE(s.lights[5].enabled);
    // Three vertices of 12 bytes give 36, and one face of three 4-byte indices gives 12. The
    // object tags are built from the scene name and the object name.
    EXPECT_EQ(tag_bytes("fixture tri vertex vectors"), 36u);
    EXPECT_EQ(tag_bytes("fixture tri face list"), 12u);
    EXPECT_EQ(tag_bytes("fixture materials"), sizeof(VXM_MATERIAL));
    scene_free(&s);
}

TEST(SceneLoader, ChunkSizeCorruptionIsLoggedAndTheChunkStillStored) {
    // The chunk states 2 elements of 12 bytes, so 24 agrees with its count and 36 does not. Both
    // sizes must store the block.
    for (int32_t size : {24, 36}) {
        ChunkBytes c;
        c.header(2, 1, 1);
        c.text(33, "tri", 0);
        // With vertexcount 2, a block of two or three vectors is long enough for the count check
        // after the last chunk, so both rounds parse.
        c.field<int32_t>(3, 34, 2, 0);
        std::vector<VXM_VECTOR> v = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
        c.chunk(6, 51, 2, size, 0, v.data(), (size_t)size);
        VXM_SCENE s;
        std::string log = log_during(
            [&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
        EXPECT_EQ(count_of(log, "Chunk size corruption !\n"), size == 24 ? 0 : 1);
        // The stated size decides how much is stored, not the count: the second round keeps all 36
        // bytes.
        EXPECT_EQ(tag_bytes("fixture tri vertex vectors"), (uint64_t)size);
        EXPECT_EQ(s.objects[0].vertices[1].x, 2.0f);
        // Both rounds use the same tag, so without this the second would find 24 + 36 = 60 bytes
        // instead of 36.
        scene_free(&s);
    }
    // A type code above 13 is a corruption too; its chunk is still read.
    ChunkBytes c = one_triangle_scene();
    float fov = 1.5f;
    c.chunk(14, 7, 1, 4, 0, &fov, 4);
    VXM_SCENE s;
    std::string log =
        log_during([&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
    EXPECT_EQ(count_of(log, "Chunk size corruption !"), 1);
    EXPECT_EQ(s.camerafov, 1.5f);
    scene_free(&s);
}

// Stray words, unknown chunk ids, a corrupt size, a second chunk 51 and a
// size-0 array in one file.
TEST(SceneLoader, StrayWordsUnknownIdsReplacedBlocksAndEmptyArrays) {
    ChunkBytes c = one_triangle_scene();
    uint8_t stray[4] = {0x46, 0x20, 9, 9}; // almost a marker
    c.raw(stray, 4);
    uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // These three chunks have sizes that agree with their type and count, so they must be passed
    // over without a log line. Their 12 payload bytes have to be skipped for the following data to
    // be found.
    c.chunk(4, 85, 3, 12, 0, junk, 12);
    c.chunk(6, 120, 1, 12, 0, junk, 12);
    c.chunk(9, 0, 1, 12, 0, junk, 12);
    c.raw(stray, 4);
    std::vector<VXM_VECTOR> v2 = {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}};
    // The new block has four vectors while vertexcount stays 3; a block longer than its count
    // passes the final check.
    c.array(6, 51, v2, 0);
    c.array(2, 50, std::vector<uint16_t>{}, 0);
    float far = 250.0f;
    c.chunk(4, 84, 2, 4, 0, &far, 4); // count 2 but 4 bytes: a corrupt size, still stored
    c.field<float>(4, 8, 0.125f);
    VXM_SCENE s;
    std::string log =
        log_during([&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
    // The one line belongs to chunk 84. Stray words, unknown ids, the replaced block and the empty
    // array log nothing.
    EXPECT_EQ(log, "Chunk size corruption !\n");
    EXPECT_EQ(s.culldistance, 250.0f);
    EXPECT_EQ(s.objects[0].vertices[0].x, 5.0f);
    // Four vectors of 12 bytes. Had the first block been kept, the tag would show 36 + 48 = 84.
    EXPECT_EQ(tag_bytes("fixture tri vertex vectors"), 48u) << "the first block was replaced";
    // An empty array still leaves a non-null pointer, so the pointer alone does not tell that
    // there are elements to read.
    EXPECT_NE(s.objects[0].strip, nullptr);
    EXPECT_EQ(tag_bytes("fixture tri triangle strip"), 0u);
    EXPECT_EQ(s.cameranear, 0.125f) << "the chunk after the stray data was found";
    scene_free(&s);
}

TEST(SceneLoader, IndexSelectsTheRecord) {
    ChunkBytes c;
    // The records arrive out of order and record 1 gets no chunk, so a loader that filled
    // materials in file order would put "third" into record 0.
    c.header(2, 3, 0);
    c.text(12, "third", 2);
    c.text(12, "first", 0);
    c.field<int32_t>(3, 22, 40, 2);
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok);
    EXPECT_EQ(s.materials[0].name.str(), "first");
    EXPECT_EQ(s.materials[1].name.str(), "");
    EXPECT_EQ(s.materials[2].name.str(), "third");
    EXPECT_EQ(s.materials[2].shine, 40);
    scene_free(&s);
}

TEST(SceneLoader, PackedPayloadsInflateToTheStatedSizeOrAreDropped) {
    std::vector<VXM_VECTOR> v = {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}};
    std::vector<uint8_t> z(compressBound(36));
    // compress takes the buffer capacity in zlen and replaces it with the packed length, which is
    // what the chunk must carry as its payload.
    uLongf zlen = z.size();
    compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(v.data()), 36);
    struct Case {
        int32_t stated;
        bool stored;
    } cases[] = {{36, true}, {24, false}, {48, false}};
    for (const Case& k : cases) {
        ChunkBytes c = one_triangle_scene();
        // A packed chunk carries two lengths: the stated size is that of the unpacked data, and
        // the last argument is the number of bytes in the file. The data unpacks to 36 bytes, so
        // 24 is too small and 48 too large.
        c.chunk(6, 51, k.stated / 12, k.stated, 0, z.data(), zlen, (int32_t)zlen);
        c.field<float>(4, 9, 99.0f);
        VXM_SCENE s;
        std::string log = log_during(
            [&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
        // A dropped chunk leaves the block from one_triangle_scene in place, whose first vertex
        // has x = 0.
        EXPECT_EQ(s.objects[0].vertices[0].x, k.stored ? 9.0f : 0.0f);
        EXPECT_EQ(
            count_of(log, "[vxm] chunk 51 index 0 dropped: packed payload does not unpack to"),
            k.stored ? 0 : 1);
        EXPECT_EQ(s.camerafar, 99.0f) << "the next chunk is found";
        scene_free(&s);
    }
    // Bytes that are no zlib stream at all.
    ChunkBytes c = one_triangle_scene();
    uint8_t garbage[7] = {1, 2, 3, 4, 5, 6, 7};
    c.chunk(6, 51, 3, 36, 0, garbage, 7, 7);
    c.field<float>(4, 9, 99.0f);
    VXM_SCENE s;
    std::string log =
        log_during([&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
    EXPECT_EQ(count_of(log, "[vxm] chunk 51 index 0 dropped"), 1);
    // The loader steps over the 7 packed bytes, not the stated 36, or this chunk would be missed.
    EXPECT_EQ(s.camerafar, 99.0f);
    scene_free(&s);
}

// Chunks that would write outside a record are refused; loading goes on.
TEST(SceneLoader, ChunksOutsideTheirRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*add)(ChunkBytes&);
        const char* log;
    } cases[] = {
        {"material index at materialcount", [](ChunkBytes& c) { c.text(12, "m", 1); },
         "[vxm] chunk 12 index 1 refused: no material 1 (materialcount 1)"},
        {"negative object index", [](ChunkBytes& c) { c.field<int32_t>(3, 34, 7, -1); },
         "[vxm] chunk 34 index -1 refused: no object -1 (objectcount 1)"},
        {"object array past objectcount",
         [](ChunkBytes& c) { c.array(6, 51, triangle_vertices(), 1); },
         "[vxm] chunk 51 index 1 refused: no object 1 (objectcount 1)"},
        {"light 8", [](ChunkBytes& c) { c.text(72, "l", 8); },
         "[vxm] chunk 72 index 8 refused: no light 8 (lights 0 to 7)"},
        {"field larger than its field",
         [](ChunkBytes& c) { c.chunk(3, 34, 2, 8, 0, "\x07\0\0\0\x07\0\0\0", 8); },
         "[vxm] chunk 34 index 0 refused: 8 bytes do not fit the 4-byte field"},
        {"string larger than its field",
         [](ChunkBytes& c) {
             // 300 bytes exceed the 256-byte scene name. The name is refused whole, not cut to
             // fit, which the check for "fixture" below shows.
             std::vector<uint8_t> big(300, 'a');
             c.chunk(8, 3, 1, 300, 0, big.data(), 300);
         },
         "[vxm] chunk 3 index 0 refused: 300 bytes do not fit the 256-byte field"},
        {"negative size", [](ChunkBytes& c) { c.chunk(6, 51, -1, -12, 0, "", 0); },
         "[vxm] chunk 51 index 0 refused: negative size -12"},
        {"material count out of range", [](ChunkBytes& c) { c.field<int32_t>(3, 5, -4); },
         "[vxm] chunk 5 index 0 refused: materialcount -4 outside 0 to 5001"},
    };
    for (const Case& k : cases) {
        ChunkBytes c = one_triangle_scene();
        k.add(c);
        // This chunk follows the refused one, so reading 42 proves that the refused payload was
        // stepped over by the right amount, even for the negative size.
        c.field<float>(4, 9, 42.0f);
        VXM_SCENE s;
        std::string log;
        SceneParseResult r;
        log = log_during([&] { r = scene_parse(&s, c.bytes.data(), c.bytes.size(), "x"); });
        EXPECT_TRUE(r.ok) << k.what << ": " << r.problem;
        EXPECT_EQ(count_of(log, std::string(k.log) + "\n"), 1) << k.what << "\n" << log;
        EXPECT_EQ(s.camerafar, 42.0f) << k.what;
        // The oversized chunk 34 carries the value 7 in its first four bytes; a count still at 3
        // shows that not even the fitting part was written.
        EXPECT_EQ(s.objects[0].vertexcount, 3) << k.what;
        EXPECT_EQ(s.name.str(), "fixture") << k.what;
        scene_free(&s);
    }
    // Material and object chunks before the chunk that creates their array.
    ChunkBytes c;
    // Both chunks come before the header chunks that create the arrays, so there is no record to
    // write to yet.
    c.text(12, "early", 0);
    c.field<int32_t>(3, 34, 3, 0);
    c.header(2, 1, 0);
    VXM_SCENE s;
    std::string log =
        log_during([&] { ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok); });
    EXPECT_EQ(count_of(log, "[vxm] chunk 12 index 0 refused: material chunk before chunk 5\n"), 1);
    EXPECT_EQ(count_of(log, "[vxm] chunk 34 index 0 refused: object chunk before chunk 6\n"), 1);
    // Refused chunks are not kept for later: once chunk 5 has created the material, its name is
    // still empty.
    EXPECT_EQ(s.materials[0].name.str(), "");
    scene_free(&s);
}

// After the last chunk: counts against blocks, indices against counts.
TEST(SceneLoader, InconsistentScenesAreRefusedWithTheObjectAndTheProblem) {
    struct Case {
        const char* what;
        void (*add)(ChunkBytes&);
        const char* problem;
    } cases[] = {
        {"vertex block short", [](ChunkBytes& c) { c.field<int32_t>(3, 34, 4, 0); },
         "object 0 (\"tri\"): vertexcount 4 but its block holds 3 elements"},
        {"face block short", [](ChunkBytes& c) { c.field<int32_t>(3, 35, 2, 0); },
         "object 0 (\"tri\"): facecount 2 but its block holds 1 elements"},
        {"face index",
         [](ChunkBytes& c) {
             // Index 3 equals vertexcount, the lowest value that is out of range.
             c.array(9, 52, std::vector<VXM_FACE>{{{0, 3, 1}}}, 0);
         },
         "object 0 (\"tri\"): face 0 corner 1 is 3, not below vertexcount 3"},
        {"negative face index",
         [](ChunkBytes& c) {
             // The corners are signed, so a check against the upper limit alone would let -2
             // through.
             c.array(9, 52, std::vector<VXM_FACE>{{{0, 1, -2}}}, 0);
         },
         "object 0 (\"tri\"): face 0 corner 2 is -2, not below vertexcount 3"},
        {"neighbour index",
         [](ChunkBytes& c) {
             // An edge value of -1 means no neighbour and is accepted; 1 is refused because face 0
             // is the only face.
             c.array(9, 86, std::vector<VXM_FACE>{{{-1, 1, -1}}}, 0);
         },
         "object 0 (\"tri\"): neighbour of face 0 edge 1 is 1, not -1 or below facecount 1"},
        {"material index", [](ChunkBytes& c) { c.field<int32_t>(3, 36, 1, 0); },
         "object 0 (\"tri\"): material 1 is not below materialcount 1"},
        {"missing normals", [](ChunkBytes& c) { c.field<uint8_t>(13, 44, 1, 0); },
         "object 0 (\"tri\"): vertexcount (normals) 3 but its block holds 0 elements"},
        {"key block short", [](ChunkBytes& c) { c.field<int32_t>(3, 37, 2, 0); },
         "object 0 (\"tri\"): poskeycount 2 but its block holds 0 elements"},
        {"negative count", [](ChunkBytes& c) { c.field<int32_t>(3, 40, -1, 0); },
         "object 0 (\"tri\"): stripcount -1 is negative"},
        {"camera keys", [](ChunkBytes& c) { c.field<int32_t>(3, 10, 1); },
         "camera: cameraposcount 1 but its block holds 0 elements"},
        {"light keys", [](ChunkBytes& c) { c.field<int32_t>(3, 73, 3, 6); },
         "light 6 (\"\"): poskeycount 3 but its block holds 0 elements"},
    };
    for (const Case& k : cases) {
        // Each case starts from a valid scene and adds one later chunk that overrides a field or
        // block, so the reported problem can only come from that chunk.
        ChunkBytes c = one_triangle_scene();
        k.add(c);
        VXM_SCENE s;
        SceneParseResult r = scene_parse(&s, c.bytes.data(), c.bytes.size(), "x");
        EXPECT_FALSE(r.ok) << k.what;
        EXPECT_EQ(r.problem, k.problem) << k.what;
        // The parser returns the problem and code and does not end the program; scene_load_cpu is
        // what exits with this code, as the death test below shows.
        EXPECT_EQ(r.code, EINVAL) << k.what;
        // A refused scene still owns the blocks read before the check, so it has to be freed like
        // a loaded one.
        scene_free(&s);
    }
}

TEST(SceneLoaderDeathTest, InconsistentSceneEndsTheProgramNamingFileAndObject) {
    ChunkBytes c = one_triangle_scene();
    c.field<int32_t>(3, 35, 5, 0);
    std::string path = fixture_file("inconsistent", c.bytes);
    VXM_SCENE s;
    // The statement runs in a child process, so s stays untouched here and needs no scene_free.
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(scene_load_cpu(&s, Str255(path)), testing::ExitedWithCode(EINVAL),
                "orvath: .*inconsistent.vxm: object 0 \\(\"tri\"\\): facecount 5 but its block "
                "holds 1 elements");
}

TEST(SceneLoaderDeathTest, TwoStrayBytesAtTheEndCutTheFileShort) {
    ChunkBytes c = one_triangle_scene();
    c.raw("\0\0", 2);
    std::string path = fixture_file("stray", c.bytes);
    VXM_SCENE s;
    // The loader looks for a marker in 4-byte words, and only 2 bytes are left. The message names
    // the file's end as the cut and the start of the incomplete word, 2 bytes before it.
    std::string at = std::to_string(c.bytes.size());
    EXPECT_EXIT(scene_load_cpu(&s, Str255(path)), testing::ExitedWithCode(EIO),
                "stray.vxm: cut short at offset " + at + " \\(a chunk marker word at offset " +
                    std::to_string(c.bytes.size() - 2) + "\\)");
}

TEST(SceneLoaderDeathTest, MissingEmptyAndTruncatedFiles) {
    VXM_SCENE s;
    std::string dir = test_temp_dir("scene-missing");
    EXPECT_EXIT(scene_load_cpu(&s, Str255(dir + "/none.vxm")), testing::ExitedWithCode(2),
                "none.vxm: file not found");
    // A file without bytes is an error, not an empty scene, and is reported as cut short at offset
    // 0.
    std::string empty = fixture_file("empty", {});
    EXPECT_EXIT(scene_load_cpu(&s, Str255(empty)), testing::ExitedWithCode(EIO),
                "empty.vxm: cut short at offset 0");
    ChunkBytes c = one_triangle_scene();
    // The last chunk is chunk 86. Its header is whole, so the message can name the payload.
    std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.end() - 5); // inside the last payload
    std::string truncated = fixture_file("truncated", cut);
    EXPECT_EXIT(scene_load_cpu(&s, Str255(truncated)), testing::ExitedWithCode(EIO),
                "truncated.vxm: cut short at offset " + std::to_string(cut.size()) +
                    " \\(chunk 86 payload");
    // The first chunk takes 21 bytes, so a 30-byte file leaves 9 bytes of the second header. The
    // message gives both offsets, where the file ends and where the header began.
    std::vector<uint8_t> header_cut(c.bytes.begin(),
                                    c.bytes.begin() + 30); // inside the second header
    std::string in_header = fixture_file("inheader", header_cut);
    EXPECT_EXIT(scene_load_cpu(&s, Str255(in_header)), testing::ExitedWithCode(EIO),
                "inheader.vxm: cut short at offset 30 \\(chunk 2 header at offset 21\\)");
}

TEST(SceneLoaderDeathTest, MissingFileLogsTheNotFoundLine) {
    std::string path = test_temp_dir("scene-missing-log") + "/none.vxm";
    VXM_SCENE s;
    // The loader exits in the child process, yet its log lines are read here in the parent. The
    // empty pattern accepts any error output, as this test is only about the log.
    ASSERT_EXIT({ scene_load_cpu(&s, Str255(path)); }, testing::ExitedWithCode(2), "");
    std::string log = test_log_text();
    // One search for both lines together also requires the load line to come directly before the
    // not-found line.
    EXPECT_NE(log.find("[vxm] load: " + path + "\nFile (" + path + ") not found.\n"),
              std::string::npos);
}

TEST(SceneLoader, TwoStrayBytesMidFileHideTheRestWhenItEndsOnAStep) {
    ChunkBytes c = one_triangle_scene();
    c.raw("\0\0", 2);
    // The marker search goes on in 4-byte steps from the stray bytes, and this chunk starts 2
    // bytes in, so no step meets its marker. With 2 + 22 = 24 bytes the sixth step ends exactly at
    // the end of the file, and so no error is raised.
    c.array(2, 50, std::vector<uint16_t>{7}, 0); // 22 bytes: the file ends on a 4-byte step again
    VXM_SCENE s;
    ASSERT_TRUE(scene_parse(&s, c.bytes.data(), c.bytes.size(), "x").ok);
    // Loading succeeds although a whole chunk was lost, so a successful parse does not prove that
    // every chunk was read.
    EXPECT_EQ(s.objects[0].strip, nullptr) << "the chunk after the stray bytes is not found";
    scene_free(&s);
}

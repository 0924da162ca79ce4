// The frame's CPU half: the walk over operators and keys acts once per active
// key, in order, up to the bound on actions per frame; and the viewport and
// capture rectangle stays within what GL takes whatever the envelope says.
#include "fex/effects.h"
#include "fex/frame.h"
#include "tests/harness/harness.h"

#include <climits>
#include <vector>

namespace {

struct Visits {
    std::vector<std::pair<int32_t, float>> seen; // operator index, value
};

void record(const FEX_Project&, int32_t index, const FEX_Operator&, float v, void* context) {
    static_cast<Visits*>(context)->seen.push_back({index, v});
}

FEX_Key key(int32_t start, int32_t end, int32_t value) {
    return FEX_Key{start, end, 0, {}, value, value, value};
}

} // namespace

TEST(FrameWalk, ActiveKeysInOrderUpToTheBound) {
    struct Case {
        int32_t keys;    // all active, on the second operator
        int32_t visited; // with the first operator's active key
    } cases[] = {{3, 4},
                 {FEX_FRAME_ACTIONS - 1, FEX_FRAME_ACTIONS},
                 {FEX_FRAME_ACTIONS, FEX_FRAME_ACTIONS},
                 {100000, FEX_FRAME_ACTIONS}};
    for (const Case& c : cases) {
        std::vector<FEX_Key> keys;
        for (int32_t k = 0; k < c.keys; k++)
            keys.push_back(key(INT32_MIN, INT32_MAX, k));
        FEX_Key off[2] = {key(600, 700, -1), key(0, 999, 7)};
        FEX_Operator ops[2] = {};
        ops[0].keys = off; // one inactive key, then one active
        ops[0].key_count = 2;
        ops[1].keys = keys.data();
        ops[1].key_count = c.keys;
        FEX_Project project;
        project.operators = ops;
        project.operator_count = 2;
        Visits visits;
        EXPECT_EQ(fex_walk_project(project, 500.5f, record, &visits), c.visited);
        ASSERT_EQ(int32_t(visits.seen.size()), c.visited) << c.keys << " keys";
        EXPECT_EQ(visits.seen[0], std::make_pair(0, 7.0f));
        for (int32_t i = 1; i < c.visited; i++)
            ASSERT_EQ(visits.seen[size_t(i)], std::make_pair(1, float(i - 1))) << "visit " << i;
    }
}

TEST(FrameRect, SizesStayWithinWhatGLTakes) {
    FEX_Operator op{};
    op.params[4] = op.params[5] = op.params[6] = op.params[7] = 0xFF; // P(4) = P(6) = 65535
    struct Case {
        float v;
        int32_t w;
    } cases[] = {{float(INT32_MAX), FEX_RECT_LARGEST}, {float(INT32_MIN), -1}, {0.0f, 0}};
    for (const Case& c : cases) {
        FEX_Rect r = fex_scaled_rect(op, c.v);
        EXPECT_EQ(r.w, c.w) << "v = " << c.v;
        EXPECT_EQ(r.h, c.w) << "v = " << c.v;
    }
    op.params[4] = 0;
    op.params[5] = 4; // P(4) = 1024: the whole width at v = 1000
    EXPECT_EQ(fex_scaled_rect(op, 1000.0f).w, int32_t(fex_scale_x * 1024.0f + 0.5f));
}

/*
 * Encodes two channels of float samples into an Ogg Vorbis file held in memory. Samples go to the
 * analysis state in chunks, come back as blocks, pass through the bitrate stage as packets and
 * leave the Ogg stream as pages. The three header packets must enter the stream before any sound.
 */
#include "formats/vorbis.h"

#include <vorbis/vorbisenc.h> // Required for: vorbis_encode_init_vbr and the analysis calls

#include <algorithm>
#include <cstring>

namespace {

// Copies the page at once, because its header and body point into the stream's own buffers, which
// later stream calls may reuse.
void append_page(std::vector<uint8_t>& out, const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
}

} // namespace

std::vector<uint8_t> vorbis_file(const std::vector<float>& left, const std::vector<float>& right,
                                 const VorbisSettings& settings) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, settings.rate, settings.quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const auto& [tag, value] : settings.comments)
        vorbis_comment_add_tag(&vc, tag.c_str(), value.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, settings.serial);
    ogg_page og;
    ogg_packet op, op_comm, op_code;
    vorbis_analysis_headerout(&vd, &vc, &op, &op_comm, &op_code);
    ogg_stream_packetin(&os, &op);
    ogg_stream_packetin(&os, &op_comm);
    ogg_stream_packetin(&os, &op_code);
    // Flushing forces the headers out even when their last page is not full, so the sound starts
    // on a fresh page, as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &og) != 0)
        append_page(out, og);
    size_t pos = 0, frames = std::min(left.size(), right.size());
    bool eos = false;
    while (!eos) {
        size_t n = std::min(settings.chunk_frames, frames - pos);
        // Writing 0 frames tells the encoder that the input has ended; the last packet then
        // carries the end-of-stream mark that stops the loop. With chunks of 4096, 10000 frames go
        // in as 4096, 4096, 1808 and then 0.
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            memcpy(buf[0], left.data() + pos, n * sizeof(float));
            memcpy(buf[1], right.data() + pos, n * sizeof(float));
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    append_page(out, og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    // The block and analysis state go before `vi`, which the analysis state still points to.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

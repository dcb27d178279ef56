// What a track's file is, so that processing that was asked for no compression writes its result the way
// the file was: a WAVE file keeps its codec and sample size, FLAC stays FLAC of the same sample size, Ogg
// Vorbis stays Vorbis at the quality its nominal bitrate says, and MPEG layer III is encoded again at its
// own constant bitrate (or, for a variable bitrate, at a variable quality of about its average), at its
// own sample rate and channels, with its ID3 tags (v2 at the front, v1 at the end) carried over as bytes.
// Thread: any (reads the file; no state).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace veltra::rec {

// An MPEG layer III stream's settings for the encoder.
// (The rate and channels are the source's: the encoder never resamples.)
struct Mp3Settings {
    int kbps = 128; // constant bitrate; 0 with vbr
    bool vbr = false;
    int vbrQuality = 4; // 0 (best) ... 9, with vbr
};

// The ID3 tags of an MPEG file, as byte ranges of the file.
struct Id3Tags {
    int64_t v2Bytes = 0;   // at offset 0 (header, frames and footer)
    int64_t v1Offset = -1; // the 128 bytes of "TAG" at the end; -1: none
};

struct KeptFormat {
    enum Kind { Sndfile, Mp3 };
    Kind kind = Sndfile;
    int sndfileFormat = 0;      // Sndfile: libsndfile's major and sub-format
    double vorbisQuality = 0.4; // Sndfile, Ogg Vorbis: 0 ... 1 (libsndfile's level is 1 - quality)
    Mp3Settings mp3;
    Id3Tags tags;
    int rate = 44100, channels = 2;
    int workBits = 16; // the sample size of the working PCM file that holds the audio without loss
};

// The format of path; nothing when the file is no audio file libsndfile or the MPEG reader here knows.
std::optional<KeptFormat> keptFormatOf(const QString& path);

// The ID3 tags of an MPEG file (none for another file).
Id3Tags id3TagsOf(const QString& path);

} // namespace veltra::rec

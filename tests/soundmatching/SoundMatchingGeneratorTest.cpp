/*
 * Drives the sound matching generator with WAV files made from recorded speech and checks the
 * start offsets it reports against known delays. MatchRun owns a generator together with the
 * diagnostic lines it emits, so a test can check numbers and messages alike. Two entry points are
 * used: koltavSyncFile hands back true on failure, while synchronizeTimeInList reports through a
 * completion callback. A direct run may succeed and still find no match, which shows as an empty
 * startTimeInSeconds(); the asynchronous one gives an empty completion for a failure too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "SoundMatchingGenerator.h"
#include "SpeechFixture.h"
#include "app/audio/WavFile.h"

namespace {

using Offsets = std::optional<std::vector<float>>;

// One block of 256 samples at 8000 Hz lasts 0.032 s. Delays come in whole blocks, so offsets are
// compared with a tolerance of one block.
constexpr float kBlockSeconds = 256.0f / 8000.0f;

// A generator whose diagnostic lines are collected instead of printed.
struct MatchRun {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The callback reaches mutex and lines through this, so both are declared before the generator
    // and outlive it when the members are destroyed in reverse order.
    SoundMatchingGenerator generator{[this](SoundMatchingGenerator::Stream, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }};

    // Compares whole lines, not parts of them, so a message has to match exactly, tabs included.
    bool said(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Runs synchronizeTimeInList to its completion; nothing when the completion never came.
    std::optional<Offsets> synchronize(const std::vector<std::string>& files, float width) {
        std::promise<Offsets> done;
        auto result = done.get_future();
        generator.synchronizeTimeInList(files, width, nullptr, [&](Offsets offsets) { done.set_value(offsets); });
        // The completion holds a reference to the local promise, so the generator must be idle
        // before this function returns. The zero-length wait_for then merely polls: what has not
        // completed by now counts as never.
        generator.waitUntilIdle();
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
        return result.get();
    }
};

std::string str(const std::filesystem::path& p) { return p.string(); }

std::string delayed(double seconds, const std::string& key) {
    // std::to_string writes six decimals, so 0.5 becomes "0.500000". The pad effect with a single
    // length puts that much silence in front of the sound.
    return str(speech::derived(speech::paragraph(), key, {}, {"pad", std::to_string(seconds)}));
}

TEST(SoundMatchingGenerator, FindsTheDelayOfRealSpeech) {
    MatchRun run;
    const std::string original = str(speech::paragraph());
    // The second file is the first delayed by 1.0 s, at another level with a high-pass on it.
    const std::string later = str(
        speech::derived(speech::paragraph(), "later-1s", {"-c", "2"}, {"highpass", "300", "gain", "-6", "pad", "1.0"}));
    auto offsets = run.synchronize({original, later}, 60.0f);
    // The outer optional says that the completion came, the inner one that it brought offsets.
    ASSERT_TRUE(offsets.has_value());
    ASSERT_TRUE(offsets->has_value());
    ASSERT_EQ((*offsets)->size(), 1u);
    // Sound at time t in the first file sits at t + 1.0 in the second. The offset is the first
    // delay minus the second, 0 - 1.0 = -1.0.
    EXPECT_NEAR((**offsets)[0], -1.0f, kBlockSeconds);
    EXPECT_GT(run.generator.lastScores()[0], 1.1);
    EXPECT_EQ(run.generator.lastDelays()[0] % 256, 0);
    EXPECT_TRUE(run.said(" -- KOLTAV (library version 1.2) --"));
    EXPECT_EQ(run.generator.koltavVersion().major, 1);
    EXPECT_EQ(run.generator.koltavVersion().minor, 2);
    EXPECT_TRUE(run.said("delay(sec)\tscore\tconfidence"));

    // The other order gives the opposite offset.
    ASSERT_FALSE(run.generator.koltavSyncFile({later, original}, 60.0f));
    ASSERT_TRUE(run.generator.startTimeInSeconds().has_value());
    EXPECT_NEAR((*run.generator.startTimeInSeconds())[0], 1.0f, kBlockSeconds);
}

TEST(SoundMatchingGenerator, ThreeAndFourFilesAgainstTheFirst) {
    MatchRun run;
    const std::vector<std::string> files = {delayed(0.5, "pad-0.5"), str(speech::paragraph()), delayed(2.0, "pad-2.0"),
                                            delayed(1.25, "pad-1.25")};
    // Each value is the first file's pad minus the other file's: 0.5 - 0 = 0.5, 0.5 - 2.0 = -1.5
    // and 0.5 - 1.25 = -0.75.
    const float expected[] = {0.5f, -1.5f, -0.75f};
    for (std::size_t n : {3u, 4u}) {
        // Both passes use the same generator, so the second has to replace the two earlier offsets
        // with three, not append to them.
        ASSERT_FALSE(run.generator.koltavSyncFile({files.begin(), files.begin() + static_cast<long>(n)}, 30.0f));
        const auto& offsets = run.generator.startTimeInSeconds();
        ASSERT_TRUE(offsets.has_value()) << n;
        ASSERT_EQ(offsets->size(), n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) EXPECT_NEAR((*offsets)[i], expected[i], kBlockSeconds) << n << ":" << i;
    }
}

TEST(SoundMatchingGenerator, NoCommonSoundOrSilenceGivesNothing) {
    MatchRun run;
    const std::string speechFile = str(speech::paragraph());
    const std::string other = str(speech::otherParagraph());
    // sox dithers its silence: +-1 LSB of noise, whose features are random.
    const std::string hiss =
        str(speech::derived("-n", "silence", {"-r", "8000", "-c", "1", "-b", "16"}, {"trim", "0", "30"}));
    const std::string zeros = str(fixtures::scratchDir("koltav-zeros") / "zeros.wav");
    // 240000 zero samples make 30 s of mono sound without the dither noise that the sox file
    // carries.
    ASSERT_TRUE(writeWavFile(zeros, 1, 8000, std::vector<std::int16_t>(8000 * 30, 0)));
    for (const std::string& second : {other, hiss, zeros}) {
        // A false result means that the run itself worked; finding nothing in common is an answer,
        // not an error.
        ASSERT_FALSE(run.generator.koltavSyncFile({speechFile, second}, 60.0f)) << second;
        EXPECT_FALSE(run.generator.startTimeInSeconds().has_value()) << second;
        if (second == zeros) {
            EXPECT_EQ(run.generator.lastScores()[0], 0.0);
        }
    }
}

TEST(SoundMatchingGenerator, RunsThatCannotMatch) {
    const std::string speechFile = str(speech::paragraph());
    const std::string short4s = str(speech::derived(speech::paragraph(), "4s", {}, {"trim", "0", "4"}));
    const std::string rate16k = str(speech::derived(speech::paragraph(), "16k", {"-r", "16000"}, {}));
    const std::string bits8 = str(speech::derived(speech::paragraph(), "8bit", {"-b", "8", "-e", "unsigned"}, {}));
    auto notWav = fixtures::scratchDir("koltav-notwav") / "sound.wav";
    // Twelve bytes would be enough for a RIFF/WAVE opening, so this file is refused for its
    // content, while the empty one below has nothing to read at all.
    fixtures::writeFileAtomically(notWav, {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', 0, 0});
    auto empty = fixtures::scratchDir("koltav-empty") / "empty.wav";
    fixtures::writeFileAtomically(empty, {});
    struct Case {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{speechFile, short4s}, "KOLTAV_sync_set_input_size error"},
        {{speechFile, rate16k}, "Input file format error"},
        {{speechFile, bits8}, "Input file format error"},
        {{speechFile, str(notWav)}, "parse_riff_wave_header Error"},
        {{speechFile, str(empty)}, "parse_riff_wave_header Error"},
        {{speechFile, "/nonexistent/sound.wav"}, "can't open file"},
        {{speechFile, speechFile, speechFile, speechFile, speechFile}, "KOLTAV_sync_set_num_stream error"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh run, because a line left by an earlier case, such as the shared
        // "Input file format error", would otherwise satisfy said().
        MatchRun run;
        EXPECT_TRUE(run.generator.koltavSyncFile(c.files, 60.0f)) << c.message;
        // Checked before the asynchronous run below, so the line can only stem from the direct
        // call.
        EXPECT_TRUE(run.said(c.message)) << c.message;
        EXPECT_FALSE(run.generator.startTimeInSeconds().has_value()) << c.message;
        // The asynchronous entry point turns every failure into an empty completion.
        auto offsets = run.synchronize(c.files, 60.0f);
        ASSERT_TRUE(offsets.has_value()) << c.message;
        EXPECT_FALSE(offsets->has_value()) << c.message;
    }
}

TEST(SoundMatchingGenerator, WidthZeroOrOneFileMatchesNothing) {
    MatchRun run;
    const std::string speechFile = str(speech::paragraph());
    struct Case {
        std::vector<std::string> files;
        float width;
    } cases[] = {{{speechFile, delayed(1.0, "pad-1.0")}, 0.0f},
                 {{speechFile, delayed(1.0, "pad-1.0")}, -5.0f},
                 {{speechFile}, 60.0f}};
    for (const Case& c : cases) {
        auto offsets = run.synchronize(c.files, c.width);
        // Even with nothing to match the completion has to come, so the outer optional is set and
        // the inner one is empty.
        ASSERT_TRUE(offsets.has_value()) << c.width;
        EXPECT_FALSE(offsets->has_value()) << c.width;
        // No matching run started: it would have printed its result header.
        EXPECT_FALSE(run.said("delay(sec)\tscore\tconfidence")) << c.width;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include "tuning/TuningState.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    const double middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);

    const juce::String nineteen = [] {
        juce::String text ("Nineteen equal steps\n19\n");
        for (int i = 1; i < 19; ++i)
            text << juce::String (1200.0 * i / 19, 6) << "\n";
        return text + "2/1\n";
    }();
    const juce::String undescribed = "! a scale whose description line is empty\n\n2\n600.0\n2/1\n";
    const juce::String a432 = "12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

    // Stands in for the synthesiser: keeps every table it is handed (null: standard tuning).
    struct Player
    {
        std::vector<std::unique_ptr<tuning::Table>> tables;
        tuning::TuningState state { [this] (std::unique_ptr<tuning::Table> t) { tables.push_back (std::move (t)); } };
    };
}

TEST (TuningState, HandsThePlayerOneTablePerChangeAndNoneForAFileThatFails)
{
    Player p;
    EXPECT_TRUE (p.state.isStandard());
    EXPECT_TRUE (p.tables.empty());

    ASSERT_TRUE (p.state.set (nineteen, {}, "19.scl", {}).wasOk());
    ASSERT_EQ (p.tables.size(), 1u);
    ASSERT_NE (p.tables[0], nullptr);
    EXPECT_NEAR (p.tables[0]->frequency[60], middleC, 1.0e-9);
    EXPECT_NEAR (p.tables[0]->frequency[61], middleC * std::pow (2.0, 1.0 / 19), 1.0e-6);
    EXPECT_NEAR (p.tables[0]->frequency[79], middleC * 2, 1.0e-9);

    // Neither a scale nor a mapping that fails reaches the player or the files.
    EXPECT_TRUE (p.state.setScale ("Bad\n2\n3/0\n2/1\n", "bad.scl").failed());
    EXPECT_TRUE (p.state.setMapping ("12\n", "short.kbm").failed());
    EXPECT_EQ (p.tables.size(), 1u);
    EXPECT_EQ (p.state.getFiles().sclName, "19.scl");
    EXPECT_EQ (p.state.getFiles().kbmText, juce::String());

    // A mapping keeps the scale: 19 equal steps with key 69 (degree 9) at 432 Hz.
    ASSERT_TRUE (p.state.setMapping (a432, "a432.kbm").wasOk());
    ASSERT_EQ (p.tables.size(), 2u);
    EXPECT_NEAR (p.tables[1]->frequency[69], 432.0, 1.0e-9);
    EXPECT_NEAR (p.tables[1]->frequency[60], 432.0 * std::pow (2.0, -9.0 / 19), 1.0e-6);
    EXPECT_EQ (p.state.getFiles().sclText, nineteen);
    EXPECT_EQ (p.state.getDescription(), "Nineteen equal steps (a432.kbm)");

    // Standard tuning is a null table, whether reset or set with no files.
    p.state.reset();
    ASSERT_TRUE (p.state.set (nineteen, {}, "19.scl", {}).wasOk());
    ASSERT_TRUE (p.state.set ({}, {}, "ignored.scl", "ignored.kbm").wasOk());
    ASSERT_EQ (p.tables.size(), 5u);
    EXPECT_EQ (p.tables[2], nullptr);
    EXPECT_NE (p.tables[3], nullptr);
    EXPECT_EQ (p.tables[4], nullptr);
    EXPECT_TRUE (p.state.isStandard());
    EXPECT_EQ (p.state.getFiles().sclName, juce::String());
}

TEST (TuningState, DescriptionsAndMessagesNameTheFiles)
{
    struct Case { const char* what; juce::String scl, kbm, sclName, kbmName; juce::String expected; bool ok; };
    const Case cases[] = {
        { "standard", {}, {}, {}, {}, "12 equal steps, A4 at 440 Hz", true },
        { "a scale's own description", nineteen, {}, "19.scl", {}, "Nineteen equal steps", true },
        { "a scale without one shows its file", undescribed, {}, "tritone.scl", {}, "tritone.scl", true },
        { "... or, unnamed, what it is", undescribed, {}, {}, {}, "the scale", true },
        { "a mapping alone plays twelve equal steps", {}, a432, {}, "a432.kbm", "12 equal steps to the octave (a432.kbm)", true },
        { "an unnamed mapping", nineteen, a432, "19.scl", {}, "Nineteen equal steps (the keyboard mapping)", true },
        { "a failing scale", "Bad\n2\n3/0\n2/1\n", {}, "x.scl", {}, "x.scl, line 3: '3/0' is not a ratio", false },
        { "a failing unnamed scale", "Bad\n2\n3/0\n2/1\n", {}, {}, {}, "the scale, line 3: '3/0' is not a ratio", false },
        { "a failing unnamed mapping", {}, "12\n0\n127\n60\n69\n440.0\n12\n0\nseven\n", {}, {},
          "the keyboard mapping, line 9: 'seven' is neither a scale degree nor 'x'", false },
    };

    for (const auto& c : cases)
    {
        Player p;
        const auto r = p.state.set (c.scl, c.kbm, c.sclName, c.kbmName);
        EXPECT_EQ (r.wasOk(), c.ok) << c.what;
        EXPECT_EQ (c.ok ? p.state.getDescription() : r.getErrorMessage(), c.expected) << c.what;
        if (! c.ok)
        {
            EXPECT_EQ (p.state.getDescription(), "12 equal steps, A4 at 440 Hz") << c.what;
        }
    }
}

TEST (TuningState, AStateWhoseMappingNoLongerParsesFallsBackToStandard)
{
    // The scale alone would parse: a broken mapping still takes the whole tuning back to standard.
    Player p;
    ASSERT_TRUE (p.state.set (nineteen, a432, "19.scl", "a432.kbm").wasOk());

    juce::XmlElement state ("morvellaParameters");
    p.state.writeToXml (state);
    state.getChildByName (tuning::TuningState::mappingTag)->deleteAllTextElements();
    state.getChildByName (tuning::TuningState::mappingTag)->addTextElement ("12\n0\n127\n60\n69\n0\n");

    p.state.readFromXml (state);
    EXPECT_TRUE (p.state.isStandard());
    EXPECT_EQ (p.tables.back(), nullptr);

    juce::XmlElement saved ("morvellaParameters");
    p.state.writeToXml (saved);
    EXPECT_EQ (saved.getNumChildElements(), 0);
}

TEST (TuningState, TablesReachThePlayerOneAtATimeFromAnyThread)
{
    // The window and a host's state restore may set tunings at once. The synthesiser takes one
    // table at a time, and the table it plays last must be the one of the files the menu names.
    std::mutex mutex;
    std::atomic<int> playing { 0 };
    std::atomic<bool> overlapped { false };
    double lastPlayedAt69 = 0.0;
    tuning::TuningState state ([&] (std::unique_ptr<tuning::Table> t)
    {
        if (playing.fetch_add (1) != 0)
            overlapped = true;
        std::this_thread::yield();
        {
            const std::lock_guard<std::mutex> sl (mutex);
            lastPlayedAt69 = t == nullptr ? 440.0 : t->frequency[69];
        }
        playing.fetch_sub (1);
    });

    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> go { false };
        std::thread a ([&] { while (! go) {} for (int i = 0; i < 20; ++i) (void) state.set ({}, a432, {}, "a432.kbm"); });
        std::thread b ([&] { while (! go) {} for (int i = 0; i < 20; ++i) (void) state.set (nineteen, {}, "19.scl", {}); });
        go = true;
        a.join();
        b.join();

        const auto expected = state.getFiles().kbmText.isNotEmpty() ? 432.0 : middleC * std::pow (2.0, 9.0 / 19);
        ASSERT_NEAR (lastPlayedAt69, expected, 1.0e-6) << round;
        ASSERT_FALSE (overlapped) << round;
    }
}

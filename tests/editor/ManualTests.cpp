#include <gtest/gtest.h>

#include "editor/Manual.h"

namespace
{
    struct ManualFixture : ::testing::Test
    {
        juce::TemporaryFile root { "manual-layout" };

        void SetUp() override { root.getFile().createDirectory(); }
        void TearDown() override { root.getFile().deleteRecursively(); }

        juce::File at (const juce::String& path) const { return root.getFile().getChildFile (path); }

        // A built manual's front page and one page beside it.
        juce::File makeManual (const juce::String& folder) const
        {
            const auto dir = at (folder);
            dir.createDirectory();
            EXPECT_TRUE (dir.getChildFile ("index.html").replaceWithText ("<html></html>"));
            EXPECT_TRUE (dir.getChildFile ("parameters.html").replaceWithText ("<html></html>"));
            return dir.getChildFile ("index.html");
        }
    };
}

// Where the programs and plug-in libraries lie in the build tree and under an installation prefix.
TEST_F (ManualFixture, EachProgramOfTheBuildFindsTheBuildsManual)
{
    const auto page = makeManual ("build/release/manual");
    const auto installed = makeManual ("usr/share/doc/morvella/manual").getParentDirectory();

    for (const auto* program : { "build/release/Morvella_artefacts/Release/Standalone/Morvella",
                                 "build/release/Morvella_artefacts/Release/LV2/Morvella.lv2/libMorvella.so",
                                 "build/release/Morvella_artefacts/Release/VST3/Morvella.vst3/Contents/x86_64-linux/Morvella.so",
                                 "build/release/morvella-render" })
        EXPECT_EQ (Manual::find (at (program), installed), page) << program;
}

TEST_F (ManualFixture, AnInstallationFindsItsOwnPrefixsManual)
{
    const auto page = makeManual ("opt/morvella/share/doc/morvella/manual");
    const auto installed = makeManual ("usr/share/doc/morvella/manual").getParentDirectory();

    EXPECT_EQ (Manual::find (at ("opt/morvella/bin/morvella"), installed), page);
    EXPECT_EQ (Manual::find (at ("opt/morvella/lib/lv2/Morvella.lv2/libMorvella.so"), installed), page);
}

TEST_F (ManualFixture, WithoutACopyNearbyThePackagesManualOrNothing)
{
    const auto installed = makeManual ("usr/share/doc/morvella/manual");
    const auto program = at ("home/player/.lv2/Morvella.lv2/libMorvella.so");

    EXPECT_EQ (Manual::find (program, installed.getParentDirectory()), installed);
    EXPECT_EQ (Manual::find (program, at ("nowhere")), juce::File());

    // A folder named manual without the manual's pages is someone else's.
    ASSERT_TRUE (at ("home/player/manual/index.html").create().wasOk());
    EXPECT_EQ (Manual::find (program, at ("nowhere")), juce::File());
}

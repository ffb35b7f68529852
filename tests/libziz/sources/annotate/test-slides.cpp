/* The slide layer: pages from files relative to the working folder, turned
 * one at a time, a late or broken page read again on request, strokes kept
 * per page. */
#include "channel-writer.hpp"
#include "../../util/test-helpers.hpp"

#include <ziz-scene.h>
#include <ziz-fixtures/util.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace annotate_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t CX = 960, CY = 540;

/* A 320 × 240 PNG of one colour, written by ffmpeg under a temporary name
 * and moved into place, as a finished download would appear. */
bool write_page(const fs::path &file, const char *color)
{
	fs::path tmp = file;
	tmp += ".part.png";
	std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=" + std::string(color) +
			  ":s=320x240 -frames:v 1 '" + tmp.string() + "'";
	if (std::system(cmd.c_str()) != 0)
		return false;
	std::error_code ec;
	fs::rename(tmp, file, ec);
	return !ec;
}

class SlidesTest : public EngineTest {
protected:
	bool reset_at_start() const override { return false; }

	void SetUp() override
	{
		/* Page paths are relative to the working folder, as the program's
		 * "./temp" is. */
		old_cwd_ = fs::current_path();
		tmp_ = std::make_unique<ziz::fixtures::TempDir>("slides");
		ASSERT_TRUE(tmp_->ok()) << tmp_->error();
		dir_ = tmp_->path();
		fs::create_directory(dir_ / "temp");
		fs::current_path(dir_);
		ASSERT_TRUE(write_page("temp/p1.png", "red"));
		ASSERT_TRUE(write_page("temp/p2.png", "0x00FF00"));

		EngineTest::SetUp();
		if (HasFatalFailure())
			return;
		ziz_video_info ovi = make_video_info(CX, CY);
		ASSERT_EQ(ziz_reset_video(&ovi), ZIZ_VIDEO_SUCCESS);
		ziz_set_clear_color(0, 0, 0, 1.0);
	}

	void TearDown() override
	{
		tap_.disconnect();
		ziz_set_output_source(0, nullptr);
		ziz_source_release(fade_);
		ziz_data_release(settings_);
		ziz_source_release(ppt_);
		ziz_scene_release(scene_);
		EngineTest::TearDown();
		fs::current_path(old_cwd_);
		tmp_.reset();
	}

	std::unique_ptr<ziz::fixtures::TempDir> tmp_;
	fs::path old_cwd_, dir_;
	ziz_scene_t *scene_ = nullptr;
	ziz_source_t *ppt_ = nullptr;
	ziz_source_t *fade_ = nullptr;
	ziz_data_t *settings_ = nullptr;
	FrameTap tap_;
};

struct step {
	const char *what;
	std::vector<keys> commands;
	std::vector<probe> probes;
	const char *then_write = nullptr; /* colour of page 3 written after the commands, or "garbage" */
	int failures_logged = -1;         /* "cannot be read" lines so far, when checked */
};

int failed_reads(ziztest::LogCapture &log)
{
	int n = 0;
	for (const auto &line : log.lines())
		n += line.text.find("cannot be read") != std::string::npos;
	return n;
}

TEST_F(SlidesTest, PagesTurnOneAtATimeAndAMissingPageIsReadAgain)
{
	ziztest::LogCapture log;
	ziz_data_t *s = ziz_data_create();
	ziz_data_array_t *files = ziz_data_array_create();
	for (const char *name : {"./temp/p1.png", "./temp/p2.png", "./temp/p3.png"}) {
		ziz_data_t *entry = ziz_data_create();
		ziz_data_set_string(entry, "value", name);
		ziz_data_array_push_back(files, entry);
		ziz_data_release(entry);
	}
	ziz_data_set_array(s, "files", files);
	ziz_data_array_release(files);
	ppt_ = ziz_source_create("multiple_image_source", "ppt", s, nullptr);
	ziz_data_release(s);
	ASSERT_NE(ppt_, nullptr);
	EXPECT_EQ(ziz_source_get_width(ppt_), CX);
	EXPECT_EQ(ziz_source_get_height(ppt_), CY);
	settings_ = ziz_source_get_settings(ppt_);
	EXPECT_TRUE(ziz_data_get_bool(settings_, "last_paint_done"));

	scene_ = ziz_scene_create("scene 1");
	ASSERT_NE(ziz_scene_add(scene_, ppt_), nullptr);
	fade_ = show_on_program(scene_);
	ASSERT_TRUE(tap_.connect());

	/* 320 × 240 fitted into 960 × 540: 720 × 540 from x 120, at the top. */
	const probe centre_red{480, 270, look::RED}, centre_green{480, 270, look::GREEN};
	const probe centre_empty{480, 270, look::BACKGROUND}, centre_yellow{480, 270, look::YELLOW};
	const probe left_margin{60, 270, look::BACKGROUND}, right_margin{900, 270, look::BACKGROUND};
	const probe page_edge{125, 5, look::RED};
	const ink blue{0, 0, 255, 3};
	const step steps[] = {
		{"page 1 at creation, fitted, centred, at the top", {}, {centre_red, page_edge, left_margin, right_margin}},
		{"a dot drawn on page 1",
		 {rect_start({300, 100}, blue)},
		 {{300, 100, look::BLUE_INK}, centre_red}},
		{"next: page 2 without page 1's dot", {turn("next")}, {centre_green, {300, 100, look::GREEN}}},
		/* Not there yet is a page on its way, no failure. */
		{"next: page 3 is missing, nothing shows", {turn("next")}, {centre_empty, left_margin}, "garbage", 0},
		{"a broken page 3 read again shows nothing", {reload()}, {centre_empty}, "yellow"},
		{"page 3 written, then reloaded", {reload()}, {centre_yellow}},
		{"next at the end stays", {turn("next")}, {centre_yellow}},
		{"prev: page 2", {turn("prev")}, {centre_green}},
		{"prev: page 1 with its dot", {turn("prev")}, {centre_red, {300, 100, look::BLUE_INK}}},
		{"prev at the start stays", {turn("prev")}, {centre_red}},
	};
	for (const step &st : steps) {
		for (const keys &cmd : st.commands)
			write(settings_, cmd, cmd.size() != 1 || std::string(cmd[0].name) != "reload_current_image");
		std::vector<std::string> failed = await_frame(tap_, st.probes);
		EXPECT_TRUE(failed.empty()) << st.what << ": " << join(failed);
		/* The awaited frame follows the tick that took the read in. */
		if (st.failures_logged >= 0)
			EXPECT_EQ(failed_reads(log), st.failures_logged) << st.what;
		if (st.then_write && std::string(st.then_write) == "garbage") {
			std::ofstream("temp/p3.png.part") << "not a picture";
			fs::rename("temp/p3.png.part", "temp/p3.png");
		} else if (st.then_write) {
			ASSERT_TRUE(write_page("temp/p3.png", st.then_write));
		}
	}
	EXPECT_EQ(ziz_source_get_width(ppt_), CX);
	EXPECT_EQ(ziz_source_get_height(ppt_), CY);
}

} // namespace

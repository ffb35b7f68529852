/* "av_capture_input": the "device" list and what a camera that is not
 * there (or is) gives. CI machines have no camera; the test that needs one
 * says so when it skips. */
#include "engine-fixture.hpp"

#include <linux/videodev2.h>

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* Capture devices as the test itself finds them. */
std::vector<std::string> capture_devices()
{
	std::vector<std::string> out;
	DIR *d = opendir("/dev");
	if (!d)
		return out;
	while (struct dirent *e = readdir(d)) {
		if (strncmp(e->d_name, "video", 5) != 0)
			continue;
		std::string path = std::string("/dev/") + e->d_name;
		int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
		if (fd < 0)
			continue;
		struct v4l2_capability cap = {};
		if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
			uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
			if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
				out.push_back(path);
		}
		close(fd);
	}
	closedir(d);
	return out;
}

using Camera = EngineTest;

TEST_F(Camera, DisplayNameComesFromTheTextTable)
{
	/* The live room finds its camera by this name. */
	EXPECT_STREQ(ziz_source_get_display_name("av_capture_input"), "Video Capture Device");
}

/* The engine's locale picks the table; the placeholder is translated too. */
TEST(CameraTexts, ChineseLocale)
{
	ASSERT_TRUE(ziz_startup("zh-CN", nullptr, nullptr));
	ziz_load_all_modules();
	EXPECT_STREQ(ziz_source_get_display_name("av_capture_input"), "视频采集设备");
	ziz_properties_t *props = ziz_get_source_properties("av_capture_input");
	ASSERT_NE(props, nullptr);
	EXPECT_STREQ(ziz_property_list_item_name(ziz_properties_get(props, "device"), 0), "请选择设备");
	ziz_properties_destroy(props);
	ziz_shutdown();
}

TEST_F(Camera, DeviceListStartsWithThePlaceholder)
{
	ziz_source_t *src = ziz_source_create("av_capture_input", "camera", nullptr, nullptr);
	ASSERT_NE(src, nullptr);
	ziz_properties_t *props = ziz_source_properties(src);
	ASSERT_NE(props, nullptr);
	ziz_property_t *dev = ziz_properties_get(props, "device");
	ASSERT_NE(dev, nullptr);
	ASSERT_EQ(ziz_property_get_type(dev), ZIZ_PROPERTY_LIST);
	EXPECT_EQ(ziz_property_list_format(dev), ZIZ_COMBO_FORMAT_STRING);
	std::vector<std::string> found = capture_devices();
	/* No camera: exactly the placeholder, which the device test reads as
	 * "no camera". */
	ASSERT_EQ(ziz_property_list_item_count(dev), 1 + found.size());
	EXPECT_STREQ(ziz_property_list_item_string(dev, 0), "");
	EXPECT_STRNE(ziz_property_list_item_name(dev, 0), "");

	/* The dependent lists, refilled by the device's modified callback,
	 * which asks for a rebuild. */
	ziz_property_t *fr = ziz_properties_get(props, "frame_rate");
	ASSERT_NE(fr, nullptr);
	EXPECT_EQ(ziz_property_get_type(fr), ZIZ_PROPERTY_FRAME_RATE);
	for (const char *name : {"resolution", "video_format"}) {
		ziz_property_t *p = ziz_properties_get(props, name);
		ASSERT_NE(p, nullptr) << name;
		EXPECT_EQ(ziz_property_get_type(p), ZIZ_PROPERTY_LIST) << name;
	}
	ziz_data_t *settings = ziz_source_get_settings(src);
	ziz_data_set_string(settings, "device", "/dev/no-such-camera");
	EXPECT_TRUE(ziz_property_modified(dev, settings));
	/* Nothing to offer for a device that is not there but the automatic
	 * choice. */
	EXPECT_EQ(ziz_property_list_item_count(ziz_properties_get(props, "resolution")), 1u);
	EXPECT_EQ(ziz_property_list_item_count(ziz_properties_get(props, "video_format")), 1u);
	EXPECT_EQ(ziz_property_frame_rate_fps_ranges_count(fr), 0u);
	ziz_data_release(settings);
	ziz_properties_destroy(props);
	ziz_source_release(src);
}

TEST_F(Camera, UnknownDeviceGivesNoPicture)
{
	ziz_scene_t *scene = ziz_scene_create("camera");
	ziz_source_t *fade = show_on_program(scene);
	FrameTap tap;
	ASSERT_TRUE(tap.connect());
	ziz_set_clear_color(10, 20, 30, 1.0f);

	/* Values a stored setting might hold: none of them is opened as a
	 * file, and none gives frames. */
	const char *devices[] = {"", "/dev/video-does-not-exist", "/etc/passwd", "/dev/../etc/passwd", "/dev/null",
				 "video0"};
	for (const char *device : devices) {
		ziz_data_t *s = ziz_data_create();
		ziz_data_set_string(s, "device", device);
		ziz_source_t *src = ziz_source_create("av_capture_input", "camera", s, nullptr);
		ziz_data_release(s);
		ASSERT_NE(src, nullptr) << device;
		ziz_scene_add(scene, src);
		ASSERT_TRUE(tap.wait_frames(15)) << device;
		EXPECT_EQ(ziz_source_get_width(src), 0u) << device;
		EXPECT_EQ(ziz_source_get_height(src), 0u) << device;
		TestFrame f = tap.last();
		const uint8_t *p = f.at(0, 0);
		EXPECT_EQ(p[2] << 16 | p[1] << 8 | p[0], 10 << 16 | 20 << 8 | 30) << device;
		ziz_source_remove(src);
		ziz_source_release(src);
	}
	tap.disconnect();
	ziz_set_output_source(0, nullptr);
	ziz_source_release(fade);
	ziz_scene_release(scene);
}

TEST_F(Camera, DeviceDeliversFrames)
{
	std::vector<std::string> found = capture_devices();
	if (found.empty())
		GTEST_SKIP() << "no V4L2 capture device (/dev/video*) on this machine";

	ziz_properties_t *props = ziz_get_source_properties("av_capture_input");
	ziz_property_t *dev = ziz_properties_get(props, "device");
	ASSERT_GE(ziz_property_list_item_count(dev), 2u);
	std::string first = ziz_property_list_item_string(dev, 1);
	ziz_properties_destroy(props);

	ziz_source_t *src = ziz_source_create("av_capture_input", "camera", nullptr, nullptr);
	ASSERT_NE(src, nullptr);
	EXPECT_EQ(ziz_source_get_width(src), 0u);
	ziz_data_t *s = ziz_data_create();
	ziz_data_set_string(s, "device", first.c_str());
	ziz_source_update(src, s);
	ziz_data_release(s);
	EXPECT_TRUE(wait_until([&] { return ziz_source_get_width(src) > 0 && ziz_source_get_height(src) > 0; },
			       10000))
		<< first;

	/* Back to the placeholder: the picture goes. */
	s = ziz_data_create();
	ziz_data_set_string(s, "device", "");
	ziz_source_update(src, s);
	ziz_data_release(s);
	EXPECT_TRUE(wait_until([&] { return ziz_source_get_width(src) == 0; }, 5000));
	ziz_source_release(src);
}

} // namespace

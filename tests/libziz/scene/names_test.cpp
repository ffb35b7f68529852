/* Display names of the built-in types follow the start-up locale: the
 * frontend names new sources and transitions with them. */
#include <ziz.h>
#include <ziz-encoder.h>
#include <ziz-properties.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
	const char *locale;
	const char *color, *fade, *cut, *scene, *group;
	const char *bitrate; /* the H.264 encoder's settings label */
};

class TypeNamesTest : public ::testing::TestWithParam<NameCase> {
protected:
	void SetUp() override
	{
		allocs_before_ = bnum_allocs();
		ASSERT_TRUE(ziz_startup(GetParam().locale, nullptr, nullptr));
		ziz_load_all_modules();
		ziz_post_load_modules();
	}
	void TearDown() override
	{
		ziz_shutdown();
		EXPECT_EQ(bnum_allocs(), allocs_before_) << "engine allocations leaked";
	}
	long allocs_before_ = 0;
};

TEST_P(TypeNamesTest, FromTheStartupLocale)
{
	const NameCase &c = GetParam();
	const struct {
		const char *id, *name;
	} types[] = {
		{"color_source", c.color}, {"fade_transition", c.fade}, {"cut_transition", c.cut},
		{"scene", c.scene},        {"group", c.group},           {"image_source", "image"},
	};
	for (const auto &t : types)
		EXPECT_STREQ(ziz_source_get_display_name(t.id), t.name) << t.id;

	/* A transition named by its type, as the frontend makes them. */
	ziz_source_t *fade = ziz_source_create_private("fade_transition", ziz_source_get_display_name("fade_transition"),
							nullptr);
	ASSERT_NE(fade, nullptr);
	EXPECT_STREQ(ziz_source_get_name(fade), c.fade);
	ziz_source_release(fade);

	/* The same pointer every time: stable for the run. */
	EXPECT_EQ(ziz_source_get_display_name("scene"), ziz_source_get_display_name("scene"));
	EXPECT_EQ(ziz_source_get_display_name("color_source"), ziz_source_get_display_name("color_source"));

	ziz_properties_t *props = ziz_get_encoder_properties("ziz_x264");
	ASSERT_NE(props, nullptr);
	EXPECT_STREQ(ziz_property_description(ziz_properties_get(props, "bitrate")), c.bitrate);
	ziz_properties_destroy(props);
}

INSTANTIATE_TEST_SUITE_P(Locales, TypeNamesTest,
			 ::testing::Values(NameCase{"en-US", "Color Source", "Fade", "Cut", "Scene", "Group", "Bitrate"},
					   NameCase{"zh-CN", "纯色", "淡入淡出", "直接切换", "场景", "分组", "比特率"},
					   /* No table of its own: the English names. */
					   NameCase{"fr-FR", "Color Source", "Fade", "Cut", "Scene", "Group", "Bitrate"}),
			 [](const ::testing::TestParamInfo<NameCase> &info) {
				 std::string n = info.param.locale;
				 n.erase(n.find('-'), 1);
				 return n;
			 });

} // namespace

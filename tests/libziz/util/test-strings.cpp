/*
 * Takes a dynamic string and a dynamic array through chains of edits and checks the contents after
 * each stage. Every step starts from what the step before it left, so moving one changes the
 * values expected further down. Both tests compare bnum_allocs at the start and at the end, which
 * catches any buffer that was not freed.
 */
#include <util/dstr.h>
#include <util/darray.h>
#include <util/bmem.h>

#include <gtest/gtest.h>

TEST(Dstr, BuildsAndEditsWithoutLeaks)
{
	long before = bnum_allocs();
	{
		struct dstr s;
		dstr_init(&s);
		EXPECT_TRUE(dstr_is_empty(&s));
		EXPECT_STREQ(dstr_str(&s), "");

		dstr_copy(&s, "rur-evuvid/plugins/%module%");
		dstr_replace(&s, "%module%", "x264-encoder-module");
		EXPECT_STREQ(s.array, "rur-evuvid/plugins/x264-encoder-module");
		EXPECT_EQ(s.len, strlen(s.array));

		// An empty replacement deletes each match: one hyphen in the directory name and two in the
		// module name.
		dstr_replace(&s, "-", "");
		EXPECT_STREQ(s.array, "rurevuvid/plugins/x264encodermodule");

		dstr_printf(&s, "%s/%d", "bin", 64);
		dstr_catf(&s, "+%s", "lib");
		EXPECT_STREQ(s.array, "bin/64+lib");

		// Appending a piece of itself must survive the buffer moving.
		for (int i = 0; i < 6; i++)
			dstr_cat(&s, s.array);
		// Ten characters doubled six times make 10 * 64 = 640.
		EXPECT_EQ(s.len, strlen("bin/64+lib") * 64);

		dstr_ncopy(&s, "abcdef", 3);
		// "abc" becomes "aXYbc" here, and removing its first character leaves "XYbc".
		dstr_insert(&s, 1, "XY");
		dstr_remove(&s, 0, 1);
		EXPECT_STREQ(s.array, "XYbc");
		dstr_copy(&s, "  padded\t\n");
		dstr_depad(&s);
		EXPECT_STREQ(s.array, "padded");
		EXPECT_EQ(dstr_end(&s), 'd');

		dstr_copy(&s, "");
		EXPECT_TRUE(dstr_is_empty(&s));
		dstr_free(&s);

		char *p = bstrdup_printf("%03d", 7);
		EXPECT_STREQ(p, "007");
		bfree(p);
	}
	EXPECT_EQ(bnum_allocs(), before);
}

// No padding: da_find compares whole elements byte for byte.
struct Item {
	int64_t id;
	double weight;
};

TEST(Darray, InsertEraseFindKeepOrder)
{
	long before = bnum_allocs();
	DARRAY(struct Item) items;
	da_init(items);

	for (int i = 0; i < 100; i++) {
		struct Item it = {i, i * 0.5};
		EXPECT_EQ(da_push_back(items, &it), (size_t)i);
	}
	struct Item front = {-1, 0.0};
	da_insert(items, 0, &front);
	ASSERT_EQ(items.num, 101u);
	EXPECT_EQ(items.array[0].id, -1);
	EXPECT_EQ(items.array[100].id, 99);

	struct Item probe = {50, 25.0};
	size_t idx = da_find(items, &probe, 0);
	// The element pushed at index 50 moved up by one when front was inserted.
	EXPECT_EQ(idx, 51u);
	da_erase(items, idx);
	EXPECT_EQ(da_find(items, &probe, 0), DARRAY_INVALID);
	EXPECT_EQ(items.array[51].id, 51);

	// Drops id -1 and ids 0 to 8, so 100 elements become 90 and id 9 comes first.
	da_erase_range(items, 0, 10);
	EXPECT_EQ(items.num, 90u);
	EXPECT_EQ(items.array[0].id, 9);

	// Growth zeroes the new elements.
	da_resize(items, 200);
	// Index 150 lies beyond the 90 elements that were there before the resize.
	EXPECT_EQ(items.array[150].id, 0);
	EXPECT_EQ(items.array[150].weight, 0.0);

	struct Item *fresh = (struct Item *)da_push_back_new(items);
	EXPECT_EQ(fresh->id, 0);
	EXPECT_EQ(da_end(items), fresh);

	DARRAY(struct Item) copy;
	da_init(copy);
	da_copy(copy, items);
	EXPECT_EQ(copy.num, items.num);
	EXPECT_EQ(memcmp(copy.array, items.array, sizeof(struct Item) * items.num), 0);

	da_free(items);
	da_free(copy);
	EXPECT_EQ(items.num, 0u);
	EXPECT_EQ(bnum_allocs(), before);
}

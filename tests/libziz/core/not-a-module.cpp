/* A valid shared object without the module entry. */
extern "C" int ziz_test_not_a_module_value(void)
{
	return 1;
}

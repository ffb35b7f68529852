/* No window of the client draws with OpenGL, so none of the GL stack is
 * loaded for them: the login window comes up without the platform's GL
 * integration, Mesa's drivers or LLVM in the process. */

#include "client-run.hpp"
#include "x-windows.hpp"

#include <ziz-fixtures/xvfb.hpp>

#include <gtest/gtest.h>

TEST(ShellStart, LoginWindowLoadsNoGlIntegration)
{
	ziz::fixtures::Xvfb xvfb;
	ASSERT_TRUE(xvfb.start()) << xvfb.error();
	ClientRun run;
	ASSERT_TRUE(run.start({}, {{"QT_XCB_GL_INTEGRATION", std::nullopt}}));
	ASSERT_NE(xwin::WaitFor("米沃拉", 20000), 0u) << run.output();

	const std::string maps = ziz::fixtures::readFile("/proc/" + std::to_string(run.proc.pid()) + "/maps");
	ASSERT_FALSE(maps.empty());
	for (const char *library : {"libqxcb-glx-integration", "libqxcb-egl-integration", "_dri.so", "libLLVM",
				    "libGLX_mesa", "libEGL_mesa"})
		EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";

	EXPECT_EQ(run.closeUntilExit("米沃拉"), 0) << run.output();
}

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}

#pragma once

/* main() for a QtTest case class that runs on its own private X server, so
 * widget tests never touch the developer's display and run side by side,
 * under a neutral UTF-8 locale rather than the caller's. */

#include <ziz-fixtures/xvfb.hpp>
#include <ziz-fixtures/util.hpp>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

#define ZIZ_UI_TEST_MAIN(TestClass)                                          \
	int main(int argc, char **argv)                                      \
	{                                                                    \
		std::string locale = ziz::fixtures::useLocale("C.UTF-8");    \
		if (!locale.empty()) {                                       \
			fprintf(stderr, "%s\n", locale.c_str());             \
			return 1;                                            \
		}                                                            \
		ziz::fixtures::Xvfb xvfb;                                    \
		if (!xvfb.start()) {                                         \
			fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str()); \
			return 1;                                            \
		}                                                            \
		setenv("QT_QPA_PLATFORM", "xcb", 1);                         \
		QApplication app(argc, argv);                                \
		TestClass test;                                              \
		return QTest::qExec(&test, argc, argv);                      \
	}

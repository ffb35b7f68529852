/* The settings dialog on a real main window: the time from a press of the
 * live room's settings button to the dialog's first paint, construction
 * and every page load included (budget 500 ms), and the Hotkeys page's
 * build with 500 registered hotkeys in 50 sources (budget 200 ms). Medians
 * of rounds (SETTINGS_BENCH_ROUNDS, 15 by default); prints the numbers,
 * asserts nothing. */
#include "window-host.hpp"

#include "bench-machine.hpp"
#include "window-basic-settings.hpp"

#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/* Milliseconds from `clock`'s start to the first paint of a settings
 * dialog, which it then closes. */
class FirstPaint : public QObject {
public:
	QElapsedTimer clock;
	double ms = -1;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override
	{
		auto *widget = qobject_cast<QWidget *>(obj);
		if (event->type() != QEvent::Paint || ms >= 0 || !widget)
			return false;
		if (auto *dialog = qobject_cast<ZIZBasicSettings *>(widget->window())) {
			ms = double(clock.nsecsElapsed()) / 1e6;
			QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
		}
		return false;
	}
};

void Noop(void *, ziz_hotkey_id, ziz_hotkey_t *, bool) {}

void Report(const char *what, const std::vector<double> &ms, int budget)
{
	std::printf("%s: median %.1f ms over %zu rounds (budget %d ms)\n", what, bench::median(ms), ms.size(), budget);
	std::fflush(stdout);
}

int Bench(int, char **)
{
	bench::print_machine("settings_bench");
	const int rounds = bench::env_int("SETTINGS_BENCH_ROUNDS", 15);
	if (!host::WriteProfile(host::BaseProfile()))
		return 1;
	ZIZBasic *main = host::OpenMainWindow();
	auto *button = main ? main->findChild<QPushButton *>("pushbt_main_set") : nullptr;
	if (!button)
		return 1;

	/* The press runs the dialog modally; click() returns once it closed. */
	FirstPaint paint;
	qApp->installEventFilter(&paint);
	std::vector<double> opening;
	for (int i = 0; i < rounds; i++) {
		paint.ms = -1;
		paint.clock.start();
		button->click();
		if (paint.ms >= 0)
			opening.push_back(paint.ms);
		QCoreApplication::processEvents();
	}
	qApp->removeEventFilter(&paint);
	Report("settings dialog, button press to first paint", opening, 500);

	std::vector<ZIZSource> sources;
	for (int s = 0; s < 50; s++) {
		const std::string name = "Bench source " + std::to_string(s);
		sources.push_back(ZIZSourceTake(ziz_source_create("color_source", name.c_str(), nullptr, nullptr)));
		for (int k = 0; k < 10; k++) {
			const std::string key = "Bench.Key" + std::to_string(k);
			const std::string description = name + " key " + std::to_string(k);
			ziz_hotkey_register_source(sources.back(), key.c_str(), description.c_str(), Noop, nullptr);
		}
	}
	std::vector<double> building;
	size_t listed = 0;
	{
		ZIZBasicSettings dlg(main);
		for (int i = 0; i < rounds; i++) {
			QElapsedTimer clock;
			clock.start();
			dlg.LoadHotkeySettings();
			building.push_back(double(clock.nsecsElapsed()) / 1e6);
			listed = dlg.hotkeys.size();
			/* The previous rows go now, outside the measured build. */
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		}
	}
	std::printf("hotkeys listed: %zu (500 of them in 50 sources)\n", listed);
	Report("hotkeys page build", building, 200);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	return host::Run(argc, argv, host::Options{}, Bench);
}

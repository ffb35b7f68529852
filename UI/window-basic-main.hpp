#pragma once

/* The broadcasting main window. This form implements what the application
 * object relies on: the profile configuration, course loading, the close
 * with its log upload, and deletion on close. GUI thread only. */

#include "hotkey-filter.hpp"
#include "user-info.hpp"
#include "window-main.hpp"
#include "ziz-holders.hpp"

#include <QPointer>

class ZIZBasic : public ZIZMainWindow {
	Q_OBJECT

	ConfigFile basicConfig;
	QPointer<ZIZEventFilter> shortcutFilter;
	UserInfo_t userInfo = nullptr;
	bool quitOnClose = false;

protected:
	void closeEvent(QCloseEvent *event) override;

public:
	explicit ZIZBasic(QWidget *parent = nullptr);
	~ZIZBasic() override;

	/* The application's main window, or null while none exists. */
	static ZIZBasic *Get();

	config_t *Config() const override;
	void ZIZInit() override;
	void reZIZBasicInit() override;
	bool ISPerpareStreamRun() override;
	void externalcClose(bool quit) override;
	void onHideToolWidget() override;
	int GetProfilePath(char *path, size_t size, const char *file) const override;
};

/* What is left of a browser panel: the profile's cookie identifier, which
 * nothing here reads, and the cookie steps of the profile operations,
 * which have nothing to do. GUI thread. */

#include "window-basic-main.hpp"

#include <cinttypes>
#include <cstdio>
#include <random>

void CheckExistingCookieId()
{
	ZIZBasic *main = ZIZBasic::Get();
	config_t *config = main ? main->Config() : nullptr;
	if (!config || config_has_user_value(config, "Panels", "CookieId"))
		return;

	std::random_device device("/dev/urandom");
	std::mt19937_64 generator(device());
	std::uniform_int_distribution<uint64_t> whole;
	char id[20];
	snprintf(id, sizeof(id), "%16" PRIX64, whole(generator));
	config_set_string(config, "Panels", "CookieId", id);
}

void DestroyPanelCookieManager() {}

void DeleteCookies() {}

void DuplicateCurrentCookieProfile(ConfigFile &) {}

void ZIZBasic::InitBrowserPanelSafeBlock() {}

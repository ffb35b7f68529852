/*
 * Keeps a process-wide list of integrations and looks entries up by the service name they hold.
 * Load turns the type stored in the profile into the main window's current integration; Save
 * writes that one back or drops the stored type.
 */
#include "auth-base.hpp"

#include "window-basic-main.hpp"

#include <vector>

namespace {

struct AuthInfo {
	Auth::Def def;
	Auth::create_cb create;
};

std::vector<AuthInfo> &AuthDefs()
{
	// Built on first use, so an entry can be registered even while other files' statics are still
	// being constructed.
	static std::vector<AuthInfo> defs;
	return defs;
}

const AuthInfo *FindAuth(const std::string &service)
{
	// Registration order decides when several names occur in the string.
	for (const AuthInfo &info : AuthDefs())
		if (service.find(info.def.service) != std::string::npos)
			return &info;
	return nullptr;
}

} // namespace

void Auth::RegisterAuth(const Def &d, create_cb create)
{
	AuthDefs().push_back({d, std::move(create)});
}

std::shared_ptr<Auth> Auth::Create(const std::string &service)
{
	const AuthInfo *info = FindAuth(service);
	return info ? info->create() : nullptr;
}

Auth::Type Auth::AuthType(const std::string &service)
{
	const AuthInfo *info = FindAuth(service);
	return info ? info->def.type : Type::None;
}

void Auth::Load()
{
	ZIZBasic *main = ZIZBasic::Get();
	if (!main || !main->Config())
		return;
	const char *type = config_get_string(main->Config(), "Auth", "Type");
	main->auth = Create(type ? type : "");
	if (main->auth && main->auth->LoadInternal())
		main->auth->LoadUI();
}

void Auth::Save()
{
	ZIZBasic *main = ZIZBasic::Get();
	config_t *config = main ? main->Config() : nullptr;
	if (!config)
		return;

	if (Auth *auth = main->auth.get()) {
		config_set_string(config, "Auth", "Type", auth->service());
		auth->SaveInternal();
	} else if (!config_remove_value(config, "Auth", "Type")) {
		// No stored type was removed, so the profile needs no write.
		return;
	}
	config_save_safe(config, "tmp", nullptr);
}

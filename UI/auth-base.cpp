#include "auth-base.hpp"

#include "window-basic-main.hpp"

#include <vector>

namespace {

struct AuthInfo {
	Auth::Def def;
	Auth::create_cb create;
};

std::vector<AuthInfo> &authDefs()
{
	static std::vector<AuthInfo> defs;
	return defs;
}

const AuthInfo *FindAuth(const std::string &service)
{
	for (const AuthInfo &a : authDefs())
		if (service.find(a.def.service) != std::string::npos)
			return &a;
	return nullptr;
}

} // namespace

void Auth::RegisterAuth(const Def &d, create_cb create)
{
	authDefs().push_back({d, std::move(create)});
}

std::shared_ptr<Auth> Auth::Create(const std::string &service)
{
	const AuthInfo *a = FindAuth(service);
	return a ? a->create() : nullptr;
}

Auth::Type Auth::AuthType(const std::string &service)
{
	const AuthInfo *a = FindAuth(service);
	return a ? a->def.type : Type::None;
}

void Auth::Load()
{
	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return;

	const char *typeStr = config_get_string(main->Config(), "Auth", "Type");
	main->auth = Create(typeStr ? typeStr : "");
	if (main->auth && main->auth->LoadInternal())
		main->auth->LoadUI();
}

void Auth::Save()
{
	ZIZBasic *main = ZIZBasic::Get();
	if (!main)
		return;

	config_t *config = main->Config();
	Auth *auth = main->auth.get();
	if (auth) {
		config_set_string(config, "Auth", "Type", auth->service());
		auth->SaveInternal();
	} else if (config_has_user_value(config, "Auth", "Type")) {
		config_remove_value(config, "Auth", "Type");
	} else {
		return;
	}
	config_save_safe(config, "tmp", nullptr);
}

// The check that a radio URL passes the policy and that its host resolves only to public addresses.
//
//   auto url = co_await RadioHostCheck::check("http://Radio.Example.net:8000/live", resolver);
//   // -> the normalised URL (RadioURLPolicy::validate), or the policy's refusal, unresolvable
//   //    (the resolver failed or found nothing) or nonPublicAddress("10.0.0.1")
//
// The resolver must outlive the returned task. Nothing is kept between calls.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Catalog/CanonicalError.hpp"
#include "Catalog/HostResolving.hpp"
#include "Catalog/IPAddress.hpp"
#include "Core/URLSplitter.hpp"

namespace catalog::RadioHostCheck {

// Refuses an empty list (unresolvable) and the first address, in list order, that is not public.
std::expected<void, CanonicalError> validate(const std::vector<IPAddress>& addresses);

QCoro::Task<std::expected<core::URLParts, CanonicalError>> check(std::string url, HostResolving& resolver);

} // namespace catalog::RadioHostCheck

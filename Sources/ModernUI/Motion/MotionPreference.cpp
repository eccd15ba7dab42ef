/*
 * Turns the portal's animation setting into one cached yes or no. The constructor subscribes,
 * waits for the portal and stores a first answer. After that, a portal change or setOverride()
 * leads to reconsider(), which evaluates again and emits changed() only when the answer differs.
 */
#include "ModernUI/Motion/MotionPreference.hpp"

#include "ModernUI/Motion/PortalSettings.hpp"

namespace modernui {

namespace {

const QString motionNameSpace = QString::fromLatin1(PortalSettings::enableAnimations.nameSpace);
const QString motionKey = QString::fromLatin1(PortalSettings::enableAnimations.key);

} // namespace

MotionPreference& MotionPreference::shared()
{
    // Never deleted, so it can still be asked while other statics are being destroyed.
    static MotionPreference* preference = new MotionPreference();
    return *preference;
}

MotionPreference::MotionPreference()
{
    PortalSettings& portal = PortalSettings::shared();
    connect(&portal, &PortalSettings::changed, this, [this](const QString& nameSpace, const QString& key) {
        if (nameSpace == motionNameSpace && key == motionKey)
            reconsider();
    });
    portal.watch(motionNameSpace, motionKey);
    // The first answer is wanted before anything animates.
    portal.settle();
    last_ = evaluate();
}

bool MotionPreference::reduceMotion()
{
    // Every change of the setting or the override passes through reconsider(), so the kept answer
    // is current; the views ask on every frame.
    return shared().last_;
}

void MotionPreference::setOverride(std::optional<bool> reduce)
{
    MotionPreference& preference = shared();
    preference.override_ = reduce;
    preference.reconsider();
}

QMetaObject::Connection MotionPreference::onChange(QObject* context, std::function<void()> handler)
{
    return connect(&shared(), &MotionPreference::changed, context, [handler = std::move(handler)] { handler(); });
}

bool MotionPreference::evaluate() const
{
    // An override wins even when it is false, which forces motion on whatever the desktop says.
    if (override_)
        return *override_;
    const auto value = PortalSettings::shared().value(motionNameSpace, motionKey);
    // A missing or non-boolean value leaves motion on.
    if (!value || value->metaType() != QMetaType::fromType<bool>())
        return false;
    return !value->toBool();
}

void MotionPreference::reconsider()
{
    const bool now = evaluate();
    if (now == last_)
        return;
    // Stored before the signal, so a handler that calls reduceMotion() reads the new answer.
    last_ = now;
    Q_EMIT changed();
}

} // namespace modernui

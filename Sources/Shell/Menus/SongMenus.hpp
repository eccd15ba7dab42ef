// The Song menu (the song playing now, identify it), "Songs in This Mix" (the mix's track list,
// a click seeks to a track) and "Found Songs" (open, copy all, clear). Menus are rebuilt from the
// current snapshot and the found-songs store every time; nothing is kept between calls.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "Core/TimeSource.hpp"

class QAction;
class QMenu;

namespace shell {

class AppContext;

class SongMenus : public QObject {
public:
    explicit SongMenus(AppContext& context);
    ~SongMenus() override;

    // A new menu titled "Song"; the caller owns it.
    std::unique_ptr<QMenu> songMenu();
    // Empty the menu, then fill it.
    void fillSongsInMix(QMenu& menu);
    void fillFoundSongs(QMenu& menu);

    // "m:ss" below an hour, "h:mm:ss" from then on; non-finite and negative count as 0.
    static std::string clock(double seconds);
    // "5 minutes ago", "yesterday", ... of `date` seen from `now`.
    static std::string relativeDate(core::Date date, core::Date now);

    // Menu actions. The sender's tag is the track's or entry's position.
    void playSong(const QAction* sender);
    void openFound(const QAction* sender);
    void copyAllFound();
    void clearFound();
    void openCurrent();
    void copyCurrent();
    void saveCurrent();
    void identify();

    // The clear confirmation: message and informative text; true only for "Clear". A modal
    // QMessageBox unless replaced (tests answer it).
    struct ClearAlert {
        std::string message;
        std::string informative;
    };
    std::function<bool(const ClearAlert&)> confirmClear;
    // The moment relative dates are measured from.
    std::function<core::Date()> now;

private:
    AppContext& context_;
};

} // namespace shell

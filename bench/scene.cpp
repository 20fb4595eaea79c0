#include "bench/scene.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace toolkit;

namespace {

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

Picture naturalScene(int32_t width, int32_t height)
{
    Picture picture = blankPicture(width, height, 24);
    picture.bottomUp = true;
    picture.blueFirst = true;
    std::mt19937 random(1987);
    std::normal_distribution<double> grain(0.0, 6.0);
    struct Disc {
        double x, y, r, red, green, blue;
    };
    std::vector<Disc> discs;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        discs.push_back({unit(random) * width, unit(random) * height, (0.02 + unit(random) * 0.15) * width,
                         unit(random) * 255, unit(random) * 255, unit(random) * 255});
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.rows.data() + size_t{picture.stride} * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            // A sky-to-ground gradient with soft hills, then discs like objects, then film grain.
            double red = 90 + 120.0 * y / height, green = 140 + 60 * std::sin(x * 0.004),
                   blue = 230 - 150.0 * y / height;
            if (y > height * (0.6 + 0.08 * std::sin(x * 0.003))) {
                red = 60 + 30 * std::sin(x * 0.05 + y * 0.03);
                green = 120 + 40 * std::cos(y * 0.02);
                blue = 50;
            }
            for (const Disc& d : discs) {
                const double dx = x - d.x, dy = y - d.y;
                if (dx * dx + dy * dy < d.r * d.r) {
                    const double shade = 0.6 + 0.4 * (1 - std::sqrt(dx * dx + dy * dy) / d.r);
                    red = d.red * shade;
                    green = d.green * shade;
                    blue = d.blue * shade;
                }
            }
            row[3 * x] = clampByte(blue + grain(random));
            row[3 * x + 1] = clampByte(green + grain(random));
            row[3 * x + 2] = clampByte(red + grain(random));
        }
    }
    return picture;
}

Picture screenShot(int32_t width, int32_t height)
{
    Picture picture = blankPicture(width, height, 8);
    picture.bottomUp = true;
    for (int i = 0; i < 256; ++i) {
        picture.palette.push_back(
            {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91), static_cast<uint8_t>(i * 13)});
    }
    std::mt19937 random(1990);
    std::uniform_int_distribution<int> colour(0, 255), chance(0, 9);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.rows.data() + size_t{picture.stride} * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t index = 7;                                                      // the desktop
            if (x > 40 && x < width - 60 && y > 30 && y < height - 50) index = 15;  // a window
            if (y > 30 && y < 48 && x > 40 && x < width - 60) index = 1;            // its title bar
            const bool textLine = y > 60 && y < height - 60 && (y / 14) % 2 == 0 && x > 50 && x < width - 80;
            if (textLine && (x / 7) % 9 != 0 && chance(random) < 4) index = 0;  // marks like letters
            if (y >= height - 24) index = 8;                                    // a task bar
            row[x] = index;
        }
    }
    for (int i = 0; i < 30; ++i)
        picture.rows[static_cast<size_t>(colour(random)) * 97 % picture.rows.size()] =
            static_cast<uint8_t>(colour(random));
    return picture;
}

// The sound table (see sounds.h). To add a sound: a row at the end with
// the next number, its name in the style of the others, and its lump.
#include "inserter/sounds.h"

#include <stdio.h>
#include <strings.h>

// clang-format off
const DoomSound SOUNDS[SOUND_COUNT] = {
    // The first DOOM release's, in the order of the shipped sounds.dat.
    { 1, "Pistol", "DSPISTOL" },
    { 2, "Shotgun", "DSSHOTGN" },
    { 3, "Shotgun cock", "DSSGCOCK" },
    { 4, "Plasma rifle", "DSPLASMA" },
    { 5, "BFG 9000", "DSBFG" },
    { 6, "Chainsaw start", "DSSAWUP" },
    { 7, "Chainsaw idle", "DSSAWIDL" },
    { 8, "Chainsaw swing", "DSSAWFUL" },
    { 9, "Chainsaw hit", "DSSAWHIT" },
    { 10, "Rocket launcher", "DSRLAUNC" },
    { 11, "Rocket explosion", "DSRXPLOD" },
    { 12, "Fireball launch", "DSFIRSHT" },
    { 13, "Fireball explosion", "DSFIRXPL" },
    { 14, "Lift start", "DSPSTART" },
    { 15, "Lift stop", "DSPSTOP" },
    { 16, "Door open", "DSDOROPN" },
    { 17, "Door close", "DSDORCLS" },
    { 18, "Moving floor", "DSSTNMOV" },
    { 19, "Switch on", "DSSWTCHN" },
    { 20, "Exit switch", "DSSWTCHX" },
    { 21, "Player pain", "DSPLPAIN" },
    { 22, "Demon pain", "DSDMPAIN" },
    { 23, "Zombie pain", "DSPOPAIN" },
    { 24, "Gibbed", "DSSLOP" },
    { 25, "Item pickup", "DSITEMUP" },
    { 26, "Weapon pickup", "DSWPNUP" },
    { 27, "Player grunt", "DSOOF" },
    { 28, "Teleport", "DSTELEPT" },
    { 29, "Zombie sight 1", "DSPOSIT1" },
    { 30, "Zombie sight 2", "DSPOSIT2" },
    { 31, "Zombie sight 3", "DSPOSIT3" },
    { 32, "Imp sight 1", "DSBGSIT1" },
    { 33, "Imp sight 2", "DSBGSIT2" },
    { 34, "Demon sight", "DSSGTSIT" },
    { 35, "Cacodemon sight", "DSCACSIT" },
    { 36, "Baron sight", "DSBRSSIT" },
    { 37, "Lost soul attack", "DSSKLATK" },
    { 38, "Demon bite", "DSSGTATK" },
    { 39, "Imp claw", "DSCLAW" },
    { 40, "Player death", "DSPLDETH" },
    { 41, "Player gory death", "DSPDIEHI" },
    { 42, "Zombie death 1", "DSPODTH1" },
    { 43, "Zombie death 2", "DSPODTH2" },
    { 44, "Zombie death 3", "DSPODTH3" },
    { 45, "Imp death 1", "DSBGDTH1" },
    { 46, "Imp death 2", "DSBGDTH2" },
    { 47, "Demon death", "DSSGTDTH" },
    { 48, "Cacodemon death", "DSCACDTH" },
    { 49, "Lost soul death", "DSSKLDTH" },
    { 50, "Baron death", "DSBRSDTH" },
    { 51, "Zombie idle", "DSPOSACT" },
    { 52, "Imp idle", "DSBGACT" },
    { 53, "Demon idle", "DSDMACT" },
    { 54, "Nothing to use", "DSNOWAY" },
    { 55, "Barrel explosion", "DSBAREXP" },
    { 56, "Punch", "DSPUNCH" },
    { 57, "Tink", "DSTINK" },
    { 58, "Fast door open", "DSBDOPN" },
    { 59, "Fast door close", "DSBDCLS" },
    { 60, "Item respawn", "DSITMBK" },
    { 61, "Power-up pickup", "DSGETPOW" },
    // The others of DOOM II's sound table, in its order (DSCHGUN, which no
    // IWAD holds, left out: the engine plays the pistol's for it).
    { 62, "Super shotgun", "DSDSHTGN" },
    { 63, "Super shotgun open", "DSDBOPN" },
    { 64, "Super shotgun close", "DSDBCLS" },
    { 65, "Super shotgun load", "DSDBLOAD" },
    { 66, "Arch-vile pain", "DSVIPAIN" },
    { 67, "Mancubus pain", "DSMNPAIN" },
    { 68, "Pain elemental pain", "DSPEPAIN" },
    { 69, "Cyberdemon sight", "DSCYBSIT" },
    { 70, "Mastermind sight", "DSSPISIT" },
    { 71, "Arachnotron sight", "DSBSPSIT" },
    { 72, "Hell knight sight", "DSKNTSIT" },
    { 73, "Arch-vile sight", "DSVILSIT" },
    { 74, "Mancubus sight", "DSMANSIT" },
    { 75, "Pain elemental sight", "DSPESIT" },
    { 76, "Revenant punch", "DSSKEPCH" },
    { 77, "Arch-vile attack", "DSVILATK" },
    { 78, "Revenant swing", "DSSKESWG" },
    { 79, "Cyberdemon death", "DSCYBDTH" },
    { 80, "Mastermind death", "DSSPIDTH" },
    { 81, "Arachnotron death", "DSBSPDTH" },
    { 82, "Arch-vile death", "DSVILDTH" },
    { 83, "Hell knight death", "DSKNTDTH" },
    { 84, "Pain elemental death", "DSPEDTH" },
    { 85, "Revenant death", "DSSKEDTH" },
    { 86, "Arachnotron idle", "DSBSPACT" },
    { 87, "Arachnotron walk", "DSBSPWLK" },
    { 88, "Arch-vile idle", "DSVILACT" },
    { 89, "Cyberdemon hoof", "DSHOOF" },
    { 90, "Metal footstep", "DSMETAL" },
    { 91, "Arch-vile fire", "DSFLAME" },
    { 92, "Arch-vile fire start", "DSFLAMST" },
    { 93, "Icon of Sin spit", "DSBOSPIT" },
    { 94, "Spawn cube flight", "DSBOSCUB" },
    { 95, "Icon of Sin sight", "DSBOSSIT" },
    { 96, "Icon of Sin pain", "DSBOSPN" },
    { 97, "Icon of Sin death", "DSBOSDTH" },
    { 98, "Mancubus attack", "DSMANATK" },
    { 99, "Mancubus death", "DSMANDTH" },
    { 100, "Wolfenstein SS sight", "DSSSSIT" },
    { 101, "Wolfenstein SS death", "DSSSDTH" },
    { 102, "Commander Keen pain", "DSKEENPN" },
    { 103, "Commander Keen death", "DSKEENDT" },
    { 104, "Revenant idle", "DSSKEACT" },
    { 105, "Revenant sight", "DSSKESIT" },
    { 106, "Revenant attack", "DSSKEATK" },
    { 107, "Chat message", "DSRADIO" },
};
// clang-format on

int findSoundByLump(const char *lump)
{
    // Scans the rows in number order and stops at the first match, so a lump entered twice would
    // resolve to its lower number. The result is a row's index, one below the number shown to
    // users: DSPISTOL gives 0 and DSRADIO gives 106.
    for (int i = 0; i < SOUND_COUNT; i++) {
        // The whole strings are compared, so a prefix is no match: "DSPOSIT" finds none of
        // DSPOSIT1 to DSPOSIT3. lump must end in a NUL.
        if (strcasecmp(SOUNDS[i].lump, lump) == 0)
            return i;
    }
    // -1 is no valid index: test for it before using the result on SOUNDS.
    return -1;
}

// Counts the leading digits while building their value, then accepts it only if nothing follows
// them. Signs and blanks are not skipped, so "+7" and " 7" fail, while leading zeros are harmless:
// "007" gives index 6.
int parseSoundNumber(const char *text)
{
    int n = 0;
    int digits = 0;
    // digits is both the count and the read position. Stopping at three keeps n at 999 or less, so
    // a long string cannot overflow it. The furthest byte read is text[3], and only after three
    // digits, so the read never passes the NUL.
    for (; text[digits] >= '0' && text[digits] <= '9' && digits < 3; digits++)
        n = n * 10 + (text[digits] - '0');
    // The NUL test turns down a fourth digit: "1070" stops at n = 107 with '0' next, and fails
    // instead of passing as 107. An empty text has no digits, "00" fails as below 1, and "108" as
    // above SOUND_COUNT.
    if (digits == 0 || text[digits] != '\0' || n < 1 || n > SOUND_COUNT)
        return -1;
    return n - 1;
}

// i is not checked, so a -1 from the lookups above must be dropped before it gets here. No newline
// is written, and a line too small for the text gets it cut short.
void formatSoundsDatLine(int i, char *line, int size)
{
    const DoomSound &s = SOUNDS[i];
    // Both layouts put 27 characters before the lump: 4 + 23 for "01. ", 5 + 22 for "107. ". With
    // an 8-character lump and the NUL that makes 36 bytes. The widths pad but never cut, so a
    // longer name would push the lump out of its column. The test is on the number: sound 100 is
    // index 99.
    if (s.number < 100)
        snprintf(line, size, "%02d. %-23s%s", s.number, s.name, s.lump);
    else
        snprintf(line, size, "%d. %-22s%s", s.number, s.name, s.lump);
}

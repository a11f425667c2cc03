// The data classes and the player component of the Unity test package, as written into
// "Assets/Scripts". The player loads the replay file and moves its object along the track.

#include "exports/unity_package.hpp"

namespace zorvik {

// Holds the C# sources of two Unity scripts as raw string literals and hands them out by const
// reference. The first script declares the replay data classes and a small JSON reader; the second
// is a component that loads a replay and moves its object along the track. The player's Parse lets
// JsonUtility build the objects, then passes the same text to ReadOptionalNumbers, which fills the
// fields marked NonSerialized. From then on Update advances the time and RebuildPose turns it into
// position, heading, pitch and roll. The second script uses the types of the first, so both must
// be in the Unity project, and the serialized field names must stay equal to the JSON keys.
const std::string& _unity_csharp_data_text() {
    // The raw literal keeps the quotes and backslashes of the C# code as typed, so the script text
    // must not contain a closing parenthesis followed by CSHARP and a quote. It starts directly
    // after the opening parenthesis, which spares the script a blank first line. In the reader,
    // pos is shared by reference: a helper leaves it just behind what it consumed, and Take moves
    // it only on a match. ReadTrack pairs the n-th array element with track[n], and index also
    // advances over elements that are skipped, so a null element does not shift the points after
    // it.
    static const std::string text = R"CSHARP(// Classes for the engine's JSON reader, mirroring flight_replay.json.
// Other keys of the file are not read.
using System;
using System.Collections.Generic;

[Serializable]
public class CsvZorvikReplayPoint
{
    public float timeS;
    public float xM;
    public float yM;
    public float zM;
    // The engine's reader cannot hold optional numbers; CsvZorvikReplayJson fills these three.
    [NonSerialized]
    public double longitudeDeg;
    [NonSerialized]
    public bool hasLongitudeDeg;
    [NonSerialized]
    public double latitudeDeg;
    [NonSerialized]
    public bool hasLatitudeDeg;
    [NonSerialized]
    public double altitudeM;
    [NonSerialized]
    public bool hasAltitudeM;
    public float rollDeg;
    public float pitchDeg;
    public float yawDeg;
    public float speedKmh;
    public float varioMs;
    public float motorRaw;
}

[Serializable]
public class CsvZorvikReplayMeta
{
    public string app;
    public string sourceFile;
    public string exportedAt;
    public string sourceKey;
    public string motorUnit;
    public int pointCount;
    public double originLongitudeDeg;
    public double originLatitudeDeg;
    public double originAltitudeM;
    public string altitudeMode;
    public float suggestedStartTimeS;
    public float baseModelSize;
    public bool terrainPrecomputedResolved;
    public string terrainPrecomputedSource;
    public double terrainPrecomputedGroundAltitudeM;
    public int terrainPrecomputedSampleCount;
    public int terrainPrecomputedCandidateCount;
    public double terrainPrecomputedMedianClearanceM;
    public double terrainPrecomputedGroundOffsetM;
    public double terrainPrecomputedTargetClearanceM;
    public float terrainPrecomputedSearchWindowS;
    public bool terrainPrecomputedOriginApplied;
    public string terrainPrecomputedLookupNote;
}

[Serializable]
public class CsvZorvikReplayFile
{
    public CsvZorvikReplayMeta meta;
    public List<CsvZorvikReplayPoint> track;
}

// Reads the optional numbers of the track points (longitudeDeg, latitudeDeg, altitudeM) that the
// engine's reader passes over. A null or absent key leaves the number not present.
public static class CsvZorvikReplayJson
{
    public static void ReadOptionalNumbers(string text, CsvZorvikReplayFile file)
    {
        if (string.IsNullOrEmpty(text) || file == null || file.track == null) return;
        try
        {
            int pos = 0;
            SkipBlanks(text, ref pos);
            if (!Take(text, ref pos, '{')) return;
            while (true)
            {
                SkipBlanks(text, ref pos);
                if (Take(text, ref pos, '}')) return;
                string key = ReadString(text, ref pos);
                SkipBlanks(text, ref pos);
                if (!Take(text, ref pos, ':')) return;
                SkipBlanks(text, ref pos);
                if (key == "track") ReadTrack(text, ref pos, file.track);
                else SkipValue(text, ref pos);
                SkipBlanks(text, ref pos);
                if (!Take(text, ref pos, ',')) return;
            }
        }
        catch (FormatException)
        {
            // A text the engine's reader took but this reader cannot follow keeps what it has.
        }
    }

    static void ReadTrack(string text, ref int pos, List<CsvZorvikReplayPoint> track)
    {
        if (!Take(text, ref pos, '['))
        {
            SkipValue(text, ref pos);
            return;
        }
        int index = 0;
        SkipBlanks(text, ref pos);
        if (Take(text, ref pos, ']')) return;
        while (true)
        {
            SkipBlanks(text, ref pos);
            CsvZorvikReplayPoint point = index < track.Count ? track[index] : null;
            if (point != null && Peek(text, pos) == '{') ReadPoint(text, ref pos, point);
            else SkipValue(text, ref pos);
            index++;
            SkipBlanks(text, ref pos);
            if (Take(text, ref pos, ']')) return;
            if (!Take(text, ref pos, ',')) throw new FormatException("',' expected");
        }
    }

    static void ReadPoint(string text, ref int pos, CsvZorvikReplayPoint point)
    {
        Take(text, ref pos, '{');
        while (true)
        {
            SkipBlanks(text, ref pos);
            if (Take(text, ref pos, '}')) return;
            string key = ReadString(text, ref pos);
            SkipBlanks(text, ref pos);
            if (!Take(text, ref pos, ':')) throw new FormatException("':' expected");
            SkipBlanks(text, ref pos);
            double value;
            bool present;
            if (key == "longitudeDeg" || key == "latitudeDeg" || key == "altitudeM")
            {
                present = ReadOptionalNumber(text, ref pos, out value);
                if (key == "longitudeDeg")
                {
                    point.longitudeDeg = value;
                    point.hasLongitudeDeg = present;
                }
                else if (key == "latitudeDeg")
                {
                    point.latitudeDeg = value;
                    point.hasLatitudeDeg = present;
                }
                else
                {
                    point.altitudeM = value;
                    point.hasAltitudeM = present;
                }
            }
            else SkipValue(text, ref pos);
            SkipBlanks(text, ref pos);
            if (Take(text, ref pos, '}')) return;
            if (!Take(text, ref pos, ',')) throw new FormatException("',' expected");
        }
    }

    // A number gives true; null or any other value false (and 0).
    static bool ReadOptionalNumber(string text, ref int pos, out double value)
    {
        value = 0.0;
        int start = pos;
        char c = Peek(text, pos);
        if (c != '-' && (c < '0' || c > '9'))
        {
            SkipValue(text, ref pos);
            return false;
        }
        while (pos < text.Length && "+-0123456789.eE".IndexOf(text[pos]) >= 0) pos++;
        double parsed;
        if (!double.TryParse(text.Substring(start, pos - start), System.Globalization.NumberStyles.Float,
                             System.Globalization.CultureInfo.InvariantCulture, out parsed))
            return false;
        if (double.IsNaN(parsed) || double.IsInfinity(parsed)) return false;
        value = parsed;
        return true;
    }

    static void SkipValue(string text, ref int pos)
    {
        SkipBlanks(text, ref pos);
        char c = Peek(text, pos);
        if (c == '"')
        {
            ReadString(text, ref pos);
            return;
        }
        if (c == '{' || c == '[')
        {
            char close = c == '{' ? '}' : ']';
            pos++;
            SkipBlanks(text, ref pos);
            if (Take(text, ref pos, close)) return;
            while (true)
            {
                if (c == '{')
                {
                    SkipBlanks(text, ref pos);
                    ReadString(text, ref pos);
                    SkipBlanks(text, ref pos);
                    if (!Take(text, ref pos, ':')) throw new FormatException("':' expected");
                }
                SkipValue(text, ref pos);
                SkipBlanks(text, ref pos);
                if (Take(text, ref pos, close)) return;
                if (!Take(text, ref pos, ',')) throw new FormatException("',' expected");
            }
        }
        int start = pos;
        while (pos < text.Length && ",}] \t\r\n".IndexOf(text[pos]) < 0) pos++;
        if (pos == start) throw new FormatException("value expected");
    }

    static string ReadString(string text, ref int pos)
    {
        if (!Take(text, ref pos, '"')) throw new FormatException("'\"' expected");
        System.Text.StringBuilder sb = new System.Text.StringBuilder();
        while (pos < text.Length)
        {
            char c = text[pos++];
            if (c == '"') return sb.ToString();
            if (c != '\\')
            {
                sb.Append(c);
                continue;
            }
            if (pos >= text.Length) break;
            char e = text[pos++];
            if (e == 'u')
            {
                if (pos + 4 > text.Length) break;
                sb.Append((char)Convert.ToInt32(text.Substring(pos, 4), 16));
                pos += 4;
            }
            else if (e == 'n') sb.Append('\n');
            else if (e == 't') sb.Append('\t');
            else if (e == 'r') sb.Append('\r');
            else if (e == 'b') sb.Append('\b');
            else if (e == 'f') sb.Append('\f');
            else sb.Append(e);
        }
        throw new FormatException("unterminated string");
    }

    static void SkipBlanks(string text, ref int pos)
    {
        while (pos < text.Length && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            pos++;
    }

    static char Peek(string text, int pos)
    {
        return pos < text.Length ? text[pos] : '\0';
    }

    static bool Take(string text, ref int pos, char c)
    {
        if (pos >= text.Length || text[pos] != c) return false;
        pos++;
        return true;
    }
}
)CSHARP";
    // The static local is built on the first call, and the reference stays valid until static
    // objects are destroyed at program exit. Examples for the reader in this text: "altitudeM":
    // 12.5e1 stores 125 and sets hasAltitudeM to true, while "altitudeM": null peeks an n, skips
    // to the following comma or brace and stores 0 with false. The flag is therefore what tells a
    // real 0 from a missing value. Errors inside the track throw FormatException, which
    // ReadOptionalNumbers catches, so points filled before the error keep their numbers.
    return text;
}

// Gives the text of the player component. Awake loads the replay before Start asks HasReplay, and
// without a usable track the component disables itself. ReplaySources also fills argumentSources,
// so it has to run before ReadSource and the log messages look in that set. Two points are the
// minimum because sampling between the ends reads track[segment + 1]. The times must ascend:
// DurationS takes the last point's time, Walk steps through neighbours and PositionAt bisects.
// When looping, Update calls JumpTo and returns, so the smoothing does not drag the object back
// from the end of the track to its start.
const std::string& _unity_csharp_player_text() {
    // The raw form also matters for the marker "\0TextAsset": the backslash and zero reach the
    // script as two characters, where an ordinary literal would put a NUL byte here and cut the
    // string short. Sampling example with points at 0, 1, 2 and 3 s and t = 1.5: Walk gives
    // segment 1, the weight is 0.5, and CatmullRom takes points 0 to 3, passing through point 1 at
    // weight 0 and point 2 at weight 1. Near the ends the neighbour indices are clamped, which
    // repeats an end point. ScenePosition swaps the last two axes, so x 3, y 4, z 50 becomes (3,
    // 50, 4).
    static const std::string text = R"CSHARP(// Plays flight_replay.json in a scene.
// Position: x east, y up, z north, relative to the parent object (for example a globe anchor).
using System;
using System.Collections.Generic;
using System.IO;
using UnityEngine;
#if CESIUM_PRESENT
using CesiumForUnity;
using Unity.Mathematics;
#endif

public class CsvZorvikReplayPlayer : MonoBehaviour
{
    [Header("Replay-Quelle")]
    public TextAsset replayJson;
    public Transform modelPivot;

    [Header("Wiedergabe")]
    public bool playOnStart = true;
    public bool loop = true;
    public float playbackSpeed = 1.0f;
    public float minForwardDistance = 1.5f;
    public float positionSmooth = 7.5f;
    public float rotationSmooth = 5.5f;
    public float rollSmooth = 4.0f;
    public float directionWindowSeconds = 2.4f;
    public float forwardSmooth = 5.0f;
    public float verticalDirectionScale = 0.22f;
    public bool startAtSuggestedTime = true;

    [Header("Fenster")]
    public bool forceWindowedMode = true;
    public int startWindowWidth = 1600;
    public int startWindowHeight = 900;
    public string fallbackJsonFileName = "flight_replay.json";

    CsvZorvikReplayFile replay;
    List<CsvZorvikReplayPoint> track;
    int currentIndex;
    float currentTimeS;
    float smoothedRollDeg;
    float smoothedPitchDeg;
    Vector3 currentForward = Vector3.forward;
    bool isPlaying;
    string loadedJsonPath = "";

    // --- read-outs for the camera, the HUD and the model library -----------------------------

    public CsvZorvikReplayPoint CurrentPoint
    {
        get
        {
            if (track == null || track.Count == 0) return null;
            return track[Mathf.Clamp(currentIndex, 0, track.Count - 1)];
        }
    }

    public Vector3 CurrentForward
    {
        get { return IsUsable(currentForward) ? currentForward : transform.forward; }
    }

    public Vector3 CurrentPosition
    {
        get { return transform.position; }
    }

    public bool HasReplay
    {
        get { return track != null && track.Count >= 2; }
    }

    public float CurrentTimeS
    {
        get { return currentTimeS; }
    }

    public float DurationS
    {
        get { return track != null && track.Count > 0 ? track[track.Count - 1].timeS : 0f; }
    }

    public int CurrentIndex
    {
        get { return currentIndex; }
    }

    public int TrackCount
    {
        get { return track != null ? track.Count : 0; }
    }

    public string LoadedJsonPath
    {
        get { return loadedJsonPath; }
    }

    public bool IsPlaying
    {
        get { return isPlaying; }
    }

    public float SuggestedStartTimeS
    {
        get
        {
            if (replay == null || replay.meta == null) return 0f;
            float value = replay.meta.suggestedStartTimeS;
            if (!IsFinite(value)) return 0f;
            return Mathf.Clamp(value, 0f, DurationS);
        }
    }

    float LoopStartTimeS
    {
        get { return startAtSuggestedTime ? SuggestedStartTimeS : 0f; }
    }

    // --- operations ----------------------------------------------------------------------------

    public void PlayPlayback()
    {
        if (HasReplay) isPlaying = true;
    }

    public void PausePlayback()
    {
        isPlaying = false;
    }

    public void TogglePlayback()
    {
        if (isPlaying) PausePlayback();
        else PlayPlayback();
    }

    public void ResetPlayback()
    {
        PausePlayback();
        if (HasReplay) JumpTo(0f);
    }

    public void JumpToSuggestedStart()
    {
        PausePlayback();
        if (HasReplay) JumpTo(SuggestedStartTimeS);
    }

    public void SetPlaybackPositionNormalized(float fraction)
    {
        if (!HasReplay || !IsFinite(fraction)) return;
        SetPlaybackTime(Mathf.Clamp01(fraction) * DurationS, true);
    }

    public void SetPlaybackTime(float seconds, bool jump = true)
    {
        if (!HasReplay || !IsFinite(seconds)) return;
        float t = Mathf.Clamp(seconds, 0f, DurationS);
        if (jump)
        {
            JumpTo(t);
            return;
        }
        currentTimeS = t;
        RebuildPose(t, false, Time.deltaTime);
    }

    // --- life cycle ----------------------------------------------------------------------------

    void Awake()
    {
        Application.runInBackground = true;
        if (forceWindowedMode) ApplyWindowedMode();
        LoadReplay();
    }

    void Start()
    {
        if (!HasReplay)
        {
            enabled = false;
            return;
        }
#if CESIUM_PRESENT
        ApplyGlobeOrigin();
#endif
        JumpTo(LoopStartTimeS);
        isPlaying = playOnStart;
    }

    void Update()
    {
        if (!isPlaying || !HasReplay) return;
        float dt = Time.deltaTime;
        currentTimeS += dt * Mathf.Max(0.05f, playbackSpeed);
        float duration = DurationS;
        if (currentTimeS > duration)
        {
            if (loop)
            {
                JumpTo(LoopStartTimeS);
                return;
            }
            currentTimeS = duration;
            isPlaying = false;
        }
        RebuildPose(currentTimeS, false, dt);
    }

    void ApplyWindowedMode()
    {
        int width = Mathf.Max(960, startWindowWidth);
        int height = Mathf.Max(540, startWindowHeight);
        try
        {
            Screen.fullScreenMode = FullScreenMode.Windowed;
            Screen.SetResolution(width, height, FullScreenMode.Windowed);
        }
        catch (Exception ex)
        {
            Debug.LogWarning("Fenstermodus konnte nicht gesetzt werden: " + ex.Message);
        }
    }

#if CESIUM_PRESENT
    void ApplyGlobeOrigin()
    {
        CesiumGlobeAnchor anchor = GetComponent<CesiumGlobeAnchor>();
        if (anchor == null || replay == null || replay.meta == null) return;
        CsvZorvikReplayMeta meta = replay.meta;
        bool relative = string.Equals(meta.altitudeMode, "relative", StringComparison.OrdinalIgnoreCase);
        double height = relative ? 0.0 : meta.originAltitudeM;
        anchor.longitudeLatitudeHeight = new double3(meta.originLongitudeDeg, meta.originLatitudeDeg, height);
    }
#endif

    // --- loading -------------------------------------------------------------------------------

    void LoadReplay()
    {
        // Every source in turn: the command-line arguments, the fallback files, the embedded
        // asset. A source that cannot be read or holds fewer than two points is passed over.
        bool anyText = false;
        foreach (string source in ReplaySources())
        {
            string text = ReadSource(source);
            if (string.IsNullOrWhiteSpace(text)) continue;
            anyText = true;
            CsvZorvikReplayFile parsed = Parse(text);
            if (parsed == null || parsed.track == null || parsed.track.Count < 2)
            {
                Debug.LogWarning("Replay JSON enthält zu wenige Punkte.");
                continue;
            }
            replay = parsed;
            track = parsed.track;
            loadedJsonPath = source == EmbeddedSource ? "TextAsset:" + replayJson.name : source;
            currentIndex = 0;
            currentTimeS = 0f;
            if (source == EmbeddedSource) Debug.Log("Replay JSON aus eingebettetem TextAsset geladen.");
            else if (argumentSources.Contains(source)) Debug.Log("Replay JSON geladen aus Argument: " + source);
            else Debug.Log("Replay JSON geladen aus Datei: " + source);
            return;
        }
        if (!anyText) Debug.LogWarning("Replay JSON fehlt.");
        enabled = false;
    }

    const string EmbeddedSource = "\0TextAsset";
    readonly HashSet<string> argumentSources = new HashSet<string>();

    static CsvZorvikReplayFile Parse(string text)
    {
        try
        {
            CsvZorvikReplayFile parsed = JsonUtility.FromJson<CsvZorvikReplayFile>(text);
            CsvZorvikReplayJson.ReadOptionalNumbers(text, parsed);
            return parsed;
        }
        catch (Exception ex)
        {
            Debug.LogWarning("Replay JSON konnte nicht gelesen werden: " + ex.Message);
            return null;
        }
    }

    // The argument files (after the program's own name) that exist, the fallback files that
    // exist, then the embedded asset.
    List<string> ReplaySources()
    {
        List<string> sources = new List<string>();
        string[] args = Environment.GetCommandLineArgs();
        for (int i = 1; i < args.Length; i++)
        {
            string candidate = args[i];
            if (string.IsNullOrEmpty(candidate) || !File.Exists(candidate)) continue;
            string full = Path.GetFullPath(candidate);
            argumentSources.Add(full);
            sources.Add(full);
        }
        foreach (string candidate in FallbackPaths())
        {
            if (File.Exists(candidate)) sources.Add(candidate);
        }
        if (replayJson != null) sources.Add(EmbeddedSource);
        return sources;
    }

    string ReadSource(string source)
    {
        if (source == EmbeddedSource) return replayJson != null ? replayJson.text : null;
        try
        {
            return File.ReadAllText(source, System.Text.Encoding.UTF8);
        }
        catch (Exception ex)
        {
            if (argumentSources.Contains(source))
                Debug.LogWarning("Replay JSON aus Argument konnte nicht gelesen werden: " + ex.Message);
            else
                Debug.LogWarning("Replay JSON aus Datei konnte nicht gelesen werden: " + ex.Message);
            return null;
        }
    }

    // The streaming-assets folder, "StreamingAssets" in the data folder, then the executable's folder.
    List<string> FallbackPaths()
    {
        List<string> paths = new List<string>();
        if (string.IsNullOrEmpty(fallbackJsonFileName)) return paths;
        if (!string.IsNullOrEmpty(Application.streamingAssetsPath))
            paths.Add(Path.Combine(Application.streamingAssetsPath, fallbackJsonFileName));
        if (!string.IsNullOrEmpty(Application.dataPath))
        {
            paths.Add(Path.Combine(Application.dataPath, "StreamingAssets", fallbackJsonFileName));
            string executableFolder = Path.GetDirectoryName(Application.dataPath);
            if (!string.IsNullOrEmpty(executableFolder))
                paths.Add(Path.Combine(executableFolder, fallbackJsonFileName));
        }
        return paths;
    }

    // --- pose ----------------------------------------------------------------------------------

    // Going to a time with a jump starts the search and the smoothing afresh.
    void JumpTo(float timeS)
    {
        currentIndex = 0;
        currentTimeS = 0f;
        smoothedRollDeg = 0f;
        smoothedPitchDeg = 0f;
        currentForward = Vector3.forward;
        currentTimeS = Mathf.Clamp(timeS, 0f, DurationS);
        RebuildPose(currentTimeS, true, 0f);
    }

    void RebuildPose(float t, bool jump, float dt)
    {
        if (!HasReplay) return;
        int last = track.Count - 1;
        currentIndex = FindIndex(t);

        int segment;
        float weight;
        CsvZorvikReplayPoint point = SamplePoint(t, out segment, out weight);

        Vector3 target;
        if (t <= track[0].timeS) target = ScenePosition(track[0]);
        else if (t >= track[last].timeS) target = ScenePosition(track[last]);
        else
        {
            Vector3 p0 = ScenePosition(track[Mathf.Max(0, segment - 1)]);
            Vector3 p1 = ScenePosition(track[segment]);
            Vector3 p2 = ScenePosition(track[Mathf.Min(last, segment + 1)]);
            Vector3 p3 = ScenePosition(track[Mathf.Min(last, segment + 2)]);
            target = CatmullRom(p0, p1, p2, p3, weight);
            if (!IsFinite(target)) target = p1;
        }

        Vector3 direction = EstimateDirection(t);
        if (!IsUsable(direction)) direction = IsUsable(currentForward) ? currentForward : Vector3.forward;

        float pitch;
        if (IsFinite(point.pitchDeg)) pitch = point.pitchDeg;
        else if (IsUsable(direction))
        {
            float horizontal = Mathf.Max(0.0001f, new Vector2(direction.x, direction.z).magnitude);
            pitch = Mathf.Atan2(direction.y, horizontal) * Mathf.Rad2Deg;
        }
        else pitch = 0f;
        float roll = IsFinite(point.rollDeg) ? point.rollDeg : 0f;

        if (jump)
        {
            if (IsFinite(target)) transform.localPosition = target;
            currentForward = direction.normalized;
            smoothedRollDeg = roll;
            smoothedPitchDeg = pitch;
            TurnModel(true, 0f);
            return;
        }

        if (IsFinite(target))
            transform.localPosition = Vector3.Lerp(transform.localPosition, target, Approach(positionSmooth, dt));
        Vector3 turned = Vector3.Slerp(currentForward, direction.normalized, Approach(forwardSmooth, dt));
        if (IsUsable(turned)) currentForward = turned.normalized;
        float rollRate = Approach(rollSmooth, dt);
        smoothedRollDeg = Mathf.LerpAngle(smoothedRollDeg, roll, rollRate);
        smoothedPitchDeg = Mathf.LerpAngle(smoothedPitchDeg, pitch, rollRate);
        TurnModel(false, dt);
    }

    // At or before the first point 0, at or after the last point the last index; otherwise walk
    // from the current index.
    int FindIndex(float t)
    {
        int last = track.Count - 1;
        if (t <= track[0].timeS) return 0;
        if (t >= track[last].timeS) return last;
        return Walk(currentIndex, t, false);
    }

    // Down while the point lies after t, up while the next one is not after t (strict: lies
    // before t); never beyond the second-to-last point.
    int Walk(int start, float t, bool strict)
    {
        int last = track.Count - 1;
        int i = Mathf.Clamp(start, 0, Mathf.Max(0, last - 1));
        while (i > 0 && track[i].timeS > t) i--;
        while (i < last - 1 && (strict ? track[i + 1].timeS < t : track[i + 1].timeS <= t)) i++;
        return i;
    }

    CsvZorvikReplayPoint SamplePoint(float t, out int segment, out float weight)
    {
        int last = track.Count - 1;
        weight = 0f;
        if (t <= track[0].timeS)
        {
            segment = 0;
            return track[0];
        }
        if (t >= track[last].timeS)
        {
            segment = last;
            return track[last];
        }
        segment = Walk(currentIndex, t, true);
        CsvZorvikReplayPoint a = track[segment];
        CsvZorvikReplayPoint b = track[segment + 1];
        weight = Mathf.Clamp01((t - a.timeS) / Mathf.Max(0.0001f, b.timeS - a.timeS));
        return Blend(a, b, weight);
    }

    static CsvZorvikReplayPoint Blend(CsvZorvikReplayPoint a, CsvZorvikReplayPoint b, float w)
    {
        CsvZorvikReplayPoint p = new CsvZorvikReplayPoint();
        p.timeS = Mathf.Lerp(a.timeS, b.timeS, w);
        p.xM = Mathf.Lerp(a.xM, b.xM, w);
        p.yM = Mathf.Lerp(a.yM, b.yM, w);
        p.zM = Mathf.Lerp(a.zM, b.zM, w);
        // A missing GPS value counts as 0; the blend is present when either end is.
        p.longitudeDeg = LerpDouble(a.hasLongitudeDeg ? a.longitudeDeg : 0.0, b.hasLongitudeDeg ? b.longitudeDeg : 0.0, w);
        p.hasLongitudeDeg = a.hasLongitudeDeg || b.hasLongitudeDeg;
        p.latitudeDeg = LerpDouble(a.hasLatitudeDeg ? a.latitudeDeg : 0.0, b.hasLatitudeDeg ? b.latitudeDeg : 0.0, w);
        p.hasLatitudeDeg = a.hasLatitudeDeg || b.hasLatitudeDeg;
        p.altitudeM = LerpDouble(a.hasAltitudeM ? a.altitudeM : 0.0, b.hasAltitudeM ? b.altitudeM : 0.0, w);
        p.hasAltitudeM = a.hasAltitudeM || b.hasAltitudeM;
        p.rollDeg = Mathf.LerpAngle(a.rollDeg, b.rollDeg, w);
        p.pitchDeg = Mathf.LerpAngle(a.pitchDeg, b.pitchDeg, w);
        p.yawDeg = Mathf.LerpAngle(a.yawDeg, b.yawDeg, w);
        p.speedKmh = Mathf.Lerp(a.speedKmh, b.speedKmh, w);
        p.varioMs = Mathf.Lerp(a.varioMs, b.varioMs, w);
        p.motorRaw = Mathf.Lerp(a.motorRaw, b.motorRaw, w);
        return p;
    }

    static double LerpDouble(double a, double b, float w)
    {
        return a + (b - a) * w;
    }

    static Vector3 ScenePosition(CsvZorvikReplayPoint p)
    {
        return new Vector3(p.xM, p.zM, p.yM);
    }

    static Vector3 CatmullRom(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float u)
    {
        float u2 = u * u;
        float u3 = u2 * u;
        return 0.5f * ((2f * p1) + (-p0 + p2) * u + (2f * p0 - 5f * p1 + 4f * p2 - p3) * u2
                       + (-p0 + 3f * p1 - 3f * p2 + p3) * u3);
    }

    // The scene position at a time, blended linearly; leaves the current index alone.
    Vector3 PositionAt(float t)
    {
        int last = track.Count - 1;
        if (t <= track[0].timeS) return ScenePosition(track[0]);
        if (t >= track[last].timeS) return ScenePosition(track[last]);
        int lo = 0;
        int hi = last;
        while (hi - lo > 1)
        {
            int mid = (lo + hi) / 2;
            if (track[mid].timeS <= t) lo = mid;
            else hi = mid;
        }
        CsvZorvikReplayPoint a = track[lo];
        CsvZorvikReplayPoint b = track[hi];
        float w = Mathf.Clamp01((t - a.timeS) / Mathf.Max(0.0001f, b.timeS - a.timeS));
        return Vector3.Lerp(ScenePosition(a), ScenePosition(b), w);
    }

    // Movement over a short, a middle and a long window around t, climb weighed down.
    Vector3 EstimateDirection(float t)
    {
        float w = directionWindowSeconds;
        float shortWindow = Mathf.Max(0.35f, 0.45f * w);
        float middleWindow = Mathf.Max(shortWindow + 0.10f, w);
        float longWindow = Mathf.Max(middleWindow + 0.15f, 1.75f * w);
        Vector3 blend = 0.58f * WindowDelta(t, shortWindow) + 0.30f * WindowDelta(t, middleWindow)
                        + 0.12f * WindowDelta(t, longWindow);
        if (!IsFinite(blend) || blend.magnitude < minForwardDistance)
            return IsUsable(currentForward) ? currentForward : Vector3.forward;
        return blend.normalized;
    }

    Vector3 WindowDelta(float t, float window)
    {
        float duration = DurationS;
        Vector3 delta = PositionAt(Mathf.Min(duration, t + window)) - PositionAt(Mathf.Max(0f, t - window));
        delta.y *= verticalDirectionScale;
        return delta;
    }

    void TurnModel(bool jump, float dt)
    {
        if (modelPivot == null) return;
        Vector3 flat = new Vector3(currentForward.x, 0f, currentForward.z);
        if (!IsFinite(flat) || flat.magnitude < 0.01f) flat = Vector3.forward;
        Quaternion heading = Quaternion.LookRotation(flat.normalized, Vector3.up);
        Quaternion target = heading * Quaternion.AngleAxis(-smoothedPitchDeg, Vector3.right)
                            * Quaternion.AngleAxis(-smoothedRollDeg, Vector3.forward);
        if (!IsFinite(target)) return;
        if (jump) modelPivot.localRotation = target;
        else modelPivot.localRotation = Quaternion.Slerp(modelPivot.localRotation, target, Approach(rotationSmooth, dt));
    }

    // --- helpers -------------------------------------------------------------------------------

    static float Approach(float rate, float dt)
    {
        return 1f - Mathf.Exp(-rate * Mathf.Max(0f, dt));
    }

    static bool IsFinite(float v)
    {
        return !float.IsNaN(v) && !float.IsInfinity(v);
    }

    static bool IsFinite(Vector3 v)
    {
        return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
    }

    static bool IsFinite(Quaternion q)
    {
        return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w);
    }

    static bool IsUsable(Vector3 v)
    {
        return IsFinite(v) && v.magnitude >= 0.01f;
    }
}
)CSHARP";
    // The heading in this text comes from movement, not from yawDeg. With directionWindowSeconds
    // at 2.4 the windows are 1.08, 2.4 and 4.2 s to either side of t, weighted 0.58, 0.30 and
    // 0.12. Level flight at 10 m/s blends to about 37 m; at 0.4 m/s it is about 1.48 m, below
    // minForwardDistance of 1.5, so the former heading stays and a hovering model does not spin.
    // Approach makes smoothing independent of the frame rate towards a fixed target: rate 7.5 with
    // dt 0.02 closes about 14 percent of the gap, and dt 0 closes nothing, which is why jumps
    // assign the pose directly.
    return text;
}

}  // namespace zorvik

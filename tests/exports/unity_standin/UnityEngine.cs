// A small stand-in for the engine types the package scripts use, so that the scripts compile and
// their loading code runs under mono. Written from what the scripts call; behaviour is only as
// deep as the tests need (object tree, components, vector maths, the JSON reader's field rules).
using System;
using System.Collections;
using System.Collections.Generic;
using System.Linq;

namespace UnityEngine
{
    public class Object
    {
        string objectName = "";
        public virtual string name { get { return objectName; } set { objectName = value ?? ""; } }

        public static void Destroy(Object obj) { }
        public static void DestroyImmediate(Object obj) { }
        public static void DontDestroyOnLoad(Object target) { }

        public static T FindObjectOfType<T>() where T : Object { return GameObject.FindFirst<T>(); }
        public static T FindFirstObjectByType<T>() where T : Object { return GameObject.FindFirst<T>(); }
    }

    public class GameObject : Object
    {
        static readonly List<GameObject> all = new List<GameObject>();
        internal readonly List<Component> components = new List<Component>();
        bool active = true;

        public GameObject() : this("New Game Object") { }

        public GameObject(string name, params Type[] types)
        {
            this.name = name;
            all.Add(this);
            Type transformType = types.Contains(typeof(RectTransform)) ? typeof(RectTransform) : typeof(Transform);
            AddComponent(transformType);
            foreach (Type type in types)
                if (!typeof(Transform).IsAssignableFrom(type)) AddComponent(type);
        }

        public Transform transform { get { return (Transform)components[0]; } }
        public GameObject gameObject { get { return this; } }
        public bool activeSelf { get { return active; } }
        public void SetActive(bool value) { active = value; }

        public Component AddComponent(Type type)
        {
            Component c = (Component)Activator.CreateInstance(type, true);
            c.owner = this;
            components.Add(c);
            return c;
        }

        public T AddComponent<T>() where T : Component { return (T)AddComponent(typeof(T)); }

        public T GetComponent<T>() { return components.OfType<T>().FirstOrDefault(); }

        public static GameObject CreatePrimitive(PrimitiveType type)
        {
            return new GameObject(type.ToString(), typeof(MeshFilter), typeof(MeshRenderer), typeof(BoxCollider));
        }

        internal static T FindFirst<T>() where T : Object
        {
            foreach (GameObject go in all)
            {
                T found = go.components.OfType<T>().FirstOrDefault();
                if (found != null) return found;
            }
            return null;
        }
    }

    public class Component : Object
    {
        internal GameObject owner;
        public GameObject gameObject { get { return owner; } }
        public Transform transform { get { return owner.transform; } }
        public override string name { get { return owner.name; } set { owner.name = value; } }

        public T GetComponent<T>() { return owner.GetComponent<T>(); }

        public T GetComponentInParent<T>()
        {
            for (Transform t = transform; t != null; t = t.parent)
            {
                T found = t.gameObject.GetComponent<T>();
                if (found != null) return found;
            }
            return default(T);
        }

        public T[] GetComponentsInChildren<T>(bool includeInactive)
        {
            List<T> found = new List<T>();
            Collect(transform, found);
            return found.ToArray();
        }

        static void Collect<T>(Transform t, List<T> found)
        {
            found.AddRange(t.gameObject.components.OfType<T>());
            foreach (Transform child in t) Collect(child, found);
        }
    }

    public class Behaviour : Component
    {
        public bool enabled = true;
    }

    public class MonoBehaviour : Behaviour { }

    public class Transform : Component, IEnumerable
    {
        internal Transform parentTransform;
        readonly List<Transform> children = new List<Transform>();

        public Vector3 localPosition;
        public Quaternion localRotation = Quaternion.identity;
        public Vector3 localScale = Vector3.one;

        public Transform parent { get { return parentTransform; } }
        public Vector3 position
        {
            get { return parentTransform == null ? localPosition : parentTransform.position + localPosition; }
            set { localPosition = parentTransform == null ? value : value - parentTransform.position; }
        }
        public Quaternion rotation { get { return localRotation; } set { localRotation = value; } }
        public Vector3 forward { get { return rotation * Vector3.forward; } }

        public void SetParent(Transform newParent) { SetParent(newParent, true); }

        public void SetParent(Transform newParent, bool worldPositionStays)
        {
            if (parentTransform != null) parentTransform.children.Remove(this);
            parentTransform = newParent;
            if (newParent != null) newParent.children.Add(this);
        }

        public Transform Find(string childName) { return children.FirstOrDefault(c => c.name == childName); }
        public IEnumerator GetEnumerator() { return children.ToList().GetEnumerator(); }
    }

    public class RectTransform : Transform
    {
        public Vector2 anchorMin, anchorMax, offsetMin, offsetMax, pivot, sizeDelta, anchoredPosition;
    }

    public class Renderer : Component
    {
        public bool enabled = true;
        public Material sharedMaterial;
    }

    public class MeshRenderer : Renderer { }
    public class MeshFilter : Component { public Mesh sharedMesh; }
    public class Collider : Component { }
    public class BoxCollider : Collider { }

    public class Canvas : Behaviour
    {
        public RenderMode renderMode;
        public int sortingOrder;
    }

    public enum RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace }
    public enum PrimitiveType { Sphere, Capsule, Cylinder, Cube, Plane, Quad }
    public enum FontStyle { Normal, Bold, Italic, BoldAndItalic }
    public enum TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight }
    public enum HorizontalWrapMode { Wrap, Overflow }
    public enum VerticalWrapMode { Truncate, Overflow }
    public enum FullScreenMode { ExclusiveFullScreen, FullScreenWindow, MaximizedWindow, Windowed }

    public class Mesh : Object
    {
        public Vector3[] vertices = new Vector3[0];
        public int[] triangles = new int[0];
        public void SetVertices(List<Vector3> v) { vertices = v.ToArray(); }
        public void SetTriangles(List<int> t, int submesh) { triangles = t.ToArray(); }
        public void RecalculateNormals() { }
        public void RecalculateBounds() { }
    }

    public class Shader : Object
    {
        public static Shader Find(string shaderName) { return new Shader { name = shaderName }; }
    }

    public class Material : Object
    {
        readonly Dictionary<string, Color> colours = new Dictionary<string, Color>();
        public int renderQueue;
        public Material(Shader shader) { }
        public bool HasProperty(string property) { return property == "_Color"; }
        public void SetColor(string property, Color value) { colours[property] = value; }
        public Color GetColor(string property) { Color c; return colours.TryGetValue(property, out c) ? c : Color.white; }
    }

    public class Font : Object { }
    public class TextAsset : Object { public string text = ""; }

    public static class Resources
    {
        public static T GetBuiltinResource<T>(string path) where T : Object, new() { return new T(); }
    }

    public static class Time { public static float deltaTime = 0.02f; }

    public static class Screen
    {
        public static FullScreenMode fullScreenMode = FullScreenMode.Windowed;
        public static void SetResolution(int width, int height, FullScreenMode mode) { }
    }

    public static class Application
    {
        public static bool runInBackground;
        public static bool isPlaying = true;
        public static string streamingAssetsPath = "";
        public static string dataPath = "";
    }

    public static class Debug
    {
        public static readonly List<string> Lines = new List<string>();
        public static void Log(object message) { Lines.Add("log: " + message); }
        public static void LogWarning(object message) { Lines.Add("warning: " + message); }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public class HeaderAttribute : Attribute { public HeaderAttribute(string header) { } }

    [AttributeUsage(AttributeTargets.Method)]
    public class ContextMenuAttribute : Attribute { public ContextMenuAttribute(string itemName) { } }

    public struct Color
    {
        public float r, g, b, a;
        public Color(float r, float g, float b, float a) { this.r = r; this.g = g; this.b = b; this.a = a; }
        public static Color white { get { return new Color(1f, 1f, 1f, 1f); } }
    }
}

namespace UnityEngine.Events
{
    public delegate void UnityAction();
    public delegate void UnityAction<T0>(T0 arg0);

    public class UnityEvent
    {
        readonly List<UnityAction> calls = new List<UnityAction>();
        public void AddListener(UnityAction call) { calls.Add(call); }
        public void Invoke() { foreach (UnityAction c in calls) c(); }
    }

    public class UnityEvent<T0>
    {
        readonly List<UnityAction<T0>> calls = new List<UnityAction<T0>>();
        public void AddListener(UnityAction<T0> call) { calls.Add(call); }
        public void Invoke(T0 arg) { foreach (UnityAction<T0> c in calls) c(arg); }
    }
}

namespace UnityEngine.UI
{
    public class Graphic : Behaviour
    {
        public Color color = Color.white;
        public bool raycastTarget = true;
        public RectTransform rectTransform { get { return (RectTransform)transform; } }
    }

    public class Image : Graphic { }

    public class Text : Graphic
    {
        public Font font;
        public int fontSize;
        public FontStyle fontStyle;
        public TextAnchor alignment;
        public HorizontalWrapMode horizontalOverflow;
        public VerticalWrapMode verticalOverflow;
        public string text = "";
    }

    public class Selectable : Behaviour
    {
        public Graphic targetGraphic;
        public bool interactable = true;
    }

    public class Button : Selectable
    {
        public readonly Events.UnityEvent onClick = new Events.UnityEvent();
    }

    public class Slider : Selectable
    {
        public enum Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom }
        public RectTransform fillRect;
        public RectTransform handleRect;
        public Direction direction;
        public float minValue;
        public float maxValue = 1f;
        public bool wholeNumbers;
        public float value;
        public readonly Events.UnityEvent<float> onValueChanged = new Events.UnityEvent<float>();
        public void SetValueWithoutNotify(float input) { value = input; }
    }

    public class CanvasScaler : Behaviour
    {
        public enum ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize }
        public enum ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink }
        public ScaleMode uiScaleMode;
        public Vector2 referenceResolution;
        public ScreenMatchMode screenMatchMode;
        public float matchWidthOrHeight;
    }

    public class GraphicRaycaster : Behaviour { }
}

namespace UnityEngine.EventSystems
{
    public class EventSystem : Behaviour { public static EventSystem current; }
    public class StandaloneInputModule : Behaviour { }
}

namespace UnityEditor
{
    public static class EditorApplication
    {
        public delegate void CallbackFunction();
        public static CallbackFunction delayCall;
    }
}

namespace Unity.Mathematics
{
    public struct double3
    {
        public double x, y, z;
        public double3(double x, double y, double z) { this.x = x; this.y = y; this.z = z; }
    }
}

namespace CesiumForUnity
{
    public class CesiumGlobeAnchor : UnityEngine.MonoBehaviour
    {
        public Unity.Mathematics.double3 longitudeLatitudeHeight;
    }
}

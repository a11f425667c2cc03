// The engine's JSON reader as its documentation describes it: public (or [SerializeField]) instance
// fields of serialisable types are filled; [NonSerialized] fields and fields of unsupported types
// (nullable value types, dictionaries, ...) are ignored; unknown keys are passed over.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Text;

namespace UnityEngine
{
    [AttributeUsage(AttributeTargets.Field)]
    public class SerializeField : Attribute { }

    public static class JsonUtility
    {
        public static T FromJson<T>(string json)
        {
            if (string.IsNullOrEmpty(json)) return default(T);
            int pos = 0;
            object tree = Parse(json, ref pos);
            Blank(json, ref pos);
            if (pos != json.Length) throw new ArgumentException("JSON parse error: text after the value");
            Dictionary<string, object> obj = tree as Dictionary<string, object>;
            if (obj == null) throw new ArgumentException("JSON must represent an object type.");
            return (T)Fill(typeof(T), obj);
        }

        static bool Supported(Type t)
        {
            if (t.IsPrimitive || t == typeof(string) || t.IsEnum) return true;
            if (t.IsArray) return t.GetArrayRank() == 1 && Supported(t.GetElementType());
            if (t.IsGenericType) return t.GetGenericTypeDefinition() == typeof(List<>) && Supported(t.GetGenericArguments()[0]);
            // [Serializable] classes and structs, and the engine's own value types (vectors, colours).
            if (t.IsDefined(typeof(SerializableAttribute), false)) return true;
            return t.IsValueType && t.Namespace == "UnityEngine";
        }

        static object Fill(Type type, Dictionary<string, object> obj)
        {
            object target = Activator.CreateInstance(type);
            foreach (FieldInfo f in type.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic))
            {
                if (f.IsNotSerialized) continue;
                if (!f.IsPublic && !f.IsDefined(typeof(SerializeField), false)) continue;
                if (!Supported(f.FieldType)) continue;
                object value;
                if (!obj.TryGetValue(f.Name, out value) || value == null) continue;
                f.SetValue(target, Convert(f.FieldType, value));
            }
            return target;
        }

        static object Convert(Type t, object value)
        {
            if (t == typeof(string)) return value as string ?? value.ToString();
            if (t == typeof(bool)) return value is bool ? value : false;
            if (t.IsEnum) return Enum.ToObject(t, System.Convert.ToInt64(value is double ? value : 0.0));
            if (t.IsPrimitive) return System.Convert.ChangeType(value is double ? value : 0.0, t, CultureInfo.InvariantCulture);
            List<object> list = value as List<object>;
            if (t.IsArray)
            {
                Type e = t.GetElementType();
                Array array = Array.CreateInstance(e, list != null ? list.Count : 0);
                for (int i = 0; list != null && i < list.Count; i++) array.SetValue(Element(e, list[i]), i);
                return array;
            }
            if (t.IsGenericType)
            {
                IList result = (IList)Activator.CreateInstance(t);
                Type e = t.GetGenericArguments()[0];
                if (list != null) foreach (object item in list) result.Add(Element(e, item));
                return result;
            }
            Dictionary<string, object> obj = value as Dictionary<string, object>;
            return obj != null ? Fill(t, obj) : Activator.CreateInstance(t);
        }

        static object Element(Type e, object item)
        {
            if (item == null) return e.IsValueType || e == typeof(string) ? Default(e) : Activator.CreateInstance(e);
            return Convert(e, item);
        }

        static object Default(Type t) { return t.IsValueType ? Activator.CreateInstance(t) : (t == typeof(string) ? "" : null); }

        // --- text -------------------------------------------------------------------------------

        static void Blank(string s, ref int p)
        {
            while (p < s.Length && char.IsWhiteSpace(s[p])) p++;
        }

        static object Parse(string s, ref int p)
        {
            Blank(s, ref p);
            if (p >= s.Length) throw new ArgumentException("JSON parse error: value expected");
            char c = s[p];
            if (c == '{')
            {
                p++;
                Dictionary<string, object> obj = new Dictionary<string, object>();
                Blank(s, ref p);
                if (s[p] == '}') { p++; return obj; }
                while (true)
                {
                    Blank(s, ref p);
                    string key = (string)Parse(s, ref p);
                    Blank(s, ref p);
                    Expect(s, ref p, ':');
                    obj[key] = Parse(s, ref p);
                    Blank(s, ref p);
                    if (s[p] == '}') { p++; return obj; }
                    Expect(s, ref p, ',');
                }
            }
            if (c == '[')
            {
                p++;
                List<object> list = new List<object>();
                Blank(s, ref p);
                if (s[p] == ']') { p++; return list; }
                while (true)
                {
                    list.Add(Parse(s, ref p));
                    Blank(s, ref p);
                    if (s[p] == ']') { p++; return list; }
                    Expect(s, ref p, ',');
                }
            }
            if (c == '"')
            {
                p++;
                StringBuilder sb = new StringBuilder();
                while (s[p] != '"')
                {
                    if (s[p] == '\\')
                    {
                        p++;
                        char e = s[p++];
                        if (e == 'u') { sb.Append((char)System.Convert.ToInt32(s.Substring(p, 4), 16)); p += 4; }
                        else sb.Append(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e);
                    }
                    else sb.Append(s[p++]);
                }
                p++;
                return sb.ToString();
            }
            if (string.CompareOrdinal(s, p, "true", 0, 4) == 0) { p += 4; return true; }
            if (string.CompareOrdinal(s, p, "false", 0, 5) == 0) { p += 5; return false; }
            if (string.CompareOrdinal(s, p, "null", 0, 4) == 0) { p += 4; return null; }
            int start = p;
            while (p < s.Length && "+-0123456789.eE".IndexOf(s[p]) >= 0) p++;
            double d;
            if (p == start || !double.TryParse(s.Substring(start, p - start), NumberStyles.Float, CultureInfo.InvariantCulture, out d))
                throw new ArgumentException("JSON parse error: invalid value at " + start);
            return d;
        }

        static void Expect(string s, ref int p, char c)
        {
            if (p >= s.Length || s[p] != c) throw new ArgumentException("JSON parse error: '" + c + "' expected at " + p);
            p++;
        }
    }
}

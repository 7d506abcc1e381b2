{
  "meta": {
    "id": "zip_central",
    "endian": "le"
  },
  "doc": "ZIP sections in file order; local files are passed over by their sizes.",
  "seq": [
    {
      "id": "sections",
      "type": "section",
      "repeat": "eos"
    }
  ],
  "types": {
    "section": {
      "seq": [
        {
          "id": "magic",
          "contents": [
            80,
            75
          ]
        },
        {
          "id": "section_type",
          "type": "u2"
        },
        {
          "id": "body",
          "type": {
            "switch-on": "section_type",
            "cases": {
              "0x0201": "central_dir_entry",
              "0x0403": "local_file",
              "0x0605": "end_of_central_dir",
              "0x0606": "zip64_end",
              "0x0706": "zip64_locator"
            }
          }
        }
      ]
    },
    "local_file": {
      "seq": [
        {
          "id": "version",
          "type": "u2"
        },
        {
          "id": "flags",
          "type": "u2"
        },
        {
          "id": "method",
          "type": "u2"
        },
        {
          "id": "time",
          "type": "u2"
        },
        {
          "id": "date",
          "type": "u2"
        },
        {
          "id": "crc32",
          "type": "u4"
        },
        {
          "id": "compressed_size",
          "type": "u4"
        },
        {
          "id": "uncompressed_size",
          "type": "u4"
        },
        {
          "id": "name_length",
          "type": "u2"
        },
        {
          "id": "extra_length",
          "type": "u2"
        },
        {
          "id": "name",
          "type": "str",
          "size": "name_length",
          "encoding": "UTF-8"
        },
        {
          "id": "extra",
          "size": "extra_length"
        },
        {
          "id": "data",
          "size": "compressed_size"
        }
      ]
    },
    "central_dir_entry": {
      "seq": [
        {
          "id": "version_made_by",
          "type": "u2"
        },
        {
          "id": "version_needed",
          "type": "u2"
        },
        {
          "id": "flags",
          "type": "u2"
        },
        {
          "id": "method",
          "type": "u2"
        },
        {
          "id": "time",
          "type": "u2"
        },
        {
          "id": "date",
          "type": "u2"
        },
        {
          "id": "crc32",
          "type": "u4"
        },
        {
          "id": "compressed_size",
          "type": "u4"
        },
        {
          "id": "uncompressed_size",
          "type": "u4"
        },
        {
          "id": "name_length",
          "type": "u2"
        },
        {
          "id": "extra_length",
          "type": "u2"
        },
        {
          "id": "comment_length",
          "type": "u2"
        },
        {
          "id": "disk_start",
          "type": "u2"
        },
        {
          "id": "internal_attributes",
          "type": "u2"
        },
        {
          "id": "external_attributes",
          "type": "u4"
        },
        {
          "id": "local_header_offset",
          "type": "u4"
        },
        {
          "id": "name",
          "type": "str",
          "size": "name_length",
          "encoding": "UTF-8"
        },
        {
          "id": "extra",
          "size": "extra_length"
        },
        {
          "id": "comment",
          "type": "str",
          "size": "comment_length",
          "encoding": "UTF-8"
        }
      ]
    },
    "end_of_central_dir": {
      "seq": [
        {
          "id": "disk",
          "type": "u2"
        },
        {
          "id": "cd_disk",
          "type": "u2"
        },
        {
          "id": "disk_entries",
          "type": "u2"
        },
        {
          "id": "entries",
          "type": "u2"
        },
        {
          "id": "cd_size",
          "type": "u4"
        },
        {
          "id": "cd_offset",
          "type": "u4"
        },
        {
          "id": "comment_length",
          "type": "u2"
        },
        {
          "id": "comment",
          "type": "str",
          "size": "comment_length",
          "encoding": "UTF-8"
        }
      ]
    },
    "zip64_end": {
      "seq": [
        {
          "id": "record_size",
          "type": "u8"
        },
        {
          "id": "record",
          "size": "record_size"
        }
      ]
    },
    "zip64_locator": {
      "seq": [
        {
          "id": "disk",
          "type": "u4"
        },
        {
          "id": "end_offset",
          "type": "u8"
        },
        {
          "id": "disks",
          "type": "u4"
        }
      ]
    }
  }
}
